#pragma once
// The save command's progress dialog: it owns a second engine, which opens the loaded
// file again, writes the processed sound to the chosen file from the start timer's
// first tick, and closes the dialog half a second after the output has been closed.
#include "CPlayFileThread.h"
#include "ResourceModule.h"

#include <QDialog>

#include <string>

class QProgressBar;
class QPushButton;

class CSaveProgressDlg : public QDialog {
public:
    explicit CSaveProgressDlg(QWidget* parent = nullptr);
    ~CSaveProgressDlg() override;

    void SetResourceModule(HINSTANCE module);
    BOOL OpenSourceMp3(const std::string& path);
    BOOL OpenSourceWav(const std::string& path);
    // FALSE, after the user has been told why, when the output cannot be created.
    BOOL CreateOutput(const std::string& path);
    int DoModal();

    // For the save command and tests.
    CPlayFileThread& Engine() { return m_engine; }
    int Progress() const;
    // What the bar shows (the percentage done).
    QString ProgressText() const;

    void reject() override; // Cancel and Esc

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    BOOL OnInitDialog();
    void FitCaption();
    void OnTimer(UINT id);
    void OnProgress(WPARAM wParam);
    void OnCancel();

    HINSTANCE m_hResModule = nullptr;
    CPlayFileThread m_engine;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnCancel = nullptr;
    bool m_bMp3Source = false;
    bool m_bFinished = false;
};
