#include "app/window/SaveProgressDlg.h"

#include "app/core/ShowResult.h"
#include "media/OpenAudioSource.h"
#include "platform/qt/DialogOwner.h"
#include "platform/qt/UiServices.h"
#include "platform/qt/WindowMessageEvent.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr unsigned IDS_SAVE_CAPTION = 11;
constexpr unsigned EXPORT_START_MS = 500;

// The dialog's layout in pixels: 179 x 35 dialog units at the usual 8-point font.
constexpr QSize kDialogSize{269, 57};
constexpr QRect kProgressRect{9, 20, 177, 18};
constexpr QRect kCancelRect{195, 16, 68, 24};
// Room a window manager's title bar takes beside the caption (icon and buttons).
constexpr int kTitleBarExtra = 120;

} // namespace

SaveProgressDlg::SaveProgressDlg(BassHistory& history, QWidget* parent)
    : QDialog(parent), m_bassHistory(history) {
    setWindowTitle("Saving Processed Wave File");
    setFixedSize(kDialogSize);
    setModal(true);
    m_progress = new QProgressBar(this);
    m_progress->setGeometry(kProgressRect);
    // The percentage done, inside the bar.
    m_progress->setTextVisible(true);
    m_progress->setFormat(QStringLiteral("%p%"));
    m_progress->setAlignment(Qt::AlignCenter);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setGeometry(kCancelRect);
    m_btnCancel->setDefault(true);
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

SaveProgressDlg::~SaveProgressDlg() {
    Ui().KillTimer(HwndOf(this), IDT_EXPORT_START);
    Ui().KillTimer(HwndOf(this), IDT_EXPORT_FINISH);
}

Result SaveProgressDlg::OpenSource(const std::string& path) {
    m_sourcePath = path;
    return OpenAudioSource(path, SourceUse::Export, m_source);
}

Result SaveProgressDlg::CreateOutput(const std::string& path) {
    if (!m_source)
        return Result::Fail(ErrorKind::CannotOpen, {}, m_sourcePath);
    return m_export.CreateOutputFile(path, m_sourcePath, *m_source);
}

int SaveProgressDlg::DoModal() {
    OnInitDialog();
    KeepAboveOwner(this);
    return exec();
}

int SaveProgressDlg::Progress() const {
    return m_progress->value();
}

QString SaveProgressDlg::ProgressText() const {
    return m_progress->isTextVisible() ? m_progress->text() : QString();
}

bool SaveProgressDlg::OnInitDialog() {
    Ui().SetTimer(HwndOf(this), IDT_EXPORT_START, EXPORT_START_MS);
    m_exportRun = true;
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    setWindowTitle(QString::fromStdString(LoadModuleString(m_resModule, IDS_SAVE_CAPTION)));
    FitCaption();
    return true;
}

bool SaveProgressDlg::event(QEvent* e) {
    if (const WindowMessageEvent* msg = WindowMessageEvent::From(e)) {
        if (msg->message() == WM_TIMER)
            OnTimer(unsigned(msg->wParam()));
        return true;
    }
    return QDialog::event(e);
}

void SaveProgressDlg::FitCaption() {
    // The window is made wide enough for its whole caption in the title bar (in the
    // title bar's bold face); the bar takes the extra width.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int caption = QFontMetrics(titleFont).horizontalAdvance(windowTitle());
    const int width = std::max(kDialogSize.width(), caption + kTitleBarExtra);
    const int extra = width - kDialogSize.width();
    setFixedSize(width, kDialogSize.height());
    m_progress->setGeometry(kProgressRect.adjusted(0, 0, extra, 0));
    m_btnCancel->setGeometry(kCancelRect.translated(extra, 0));
}

void SaveProgressDlg::OnTimer(unsigned id) {
    // Each timer is killed before its work, so neither tick can re-enter the loop.
    if (id == IDT_EXPORT_FINISH) {
        Ui().KillTimer(HwndOf(this), IDT_EXPORT_FINISH);
        m_source.reset();
        m_finished = true;
        accept();
        return;
    }
    Ui().KillTimer(HwndOf(this), IDT_EXPORT_START);
    if (m_source) {
        m_result = m_export.Run(*m_source, m_settings, m_bassHistory, *this);
        if (m_result.path.empty())
            m_result.path = m_sourcePath;
        ShowResult(m_result); // a failure, or a warning about the source
    }
    Ui().SetTimer(HwndOf(this), IDT_EXPORT_FINISH, EXPORT_FINISH_MS);
}

void SaveProgressDlg::OnExportProgress(int percent) {
    m_progress->setValue(percent);
    Ui().PumpMessages();
}

void SaveProgressDlg::OnCancel() {
    m_exportRun = false;
}

// The dialog ends only through the finish timer, once the output is closed.
void SaveProgressDlg::reject() {
    OnCancel();
}

void SaveProgressDlg::closeEvent(QCloseEvent* e) {
    OnCancel();
    if (!m_finished)
        e->ignore();
}
