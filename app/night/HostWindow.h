#pragma once
// The host's window for a karaoke night: the rotation (the one singing marked, then
// who is next; add, rename, remove, drag to reorder), the selected singer's queue with
// each song's key and tempo, the turns (start, next, hold, pause, put a song on now),
// the countdown, the break music, and the singers' screen. Songs come dragged from
// the Library window (library ids), as files dropped, or from the file dialog.
#include <QPointer>
#include <QWidget>

#include <cstdint>

class HostSound;
class Night;
class NightRequests;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class SingersScreen;

class HostWindow : public QWidget {
    Q_OBJECT
public:
    // The type the Library window drags: library ids, one a line.
    static constexpr const char* kSongIdsMime = "application/x-karaphon-song-ids";

    // requests: the page for phones and its pending list, when the player serves one.
    explicit HostWindow(Night& night, NightRequests* requests = nullptr, QWidget* parent = nullptr);
    ~HostWindow() override;

    // Shows the window (where it was last) and brings it up.
    void Open();
    SingersScreen& Screen() { return *m_screen; }
    // The player's sound, for the guide-vocal slider; nullptr hides it.
    void SetSound(HostSound* sound);
    // The singer whose queue shows; 0 for none.
    std::int64_t SelectedSinger() const;
    void SelectSinger(std::int64_t id);
    // Queues what a drop brings (ids or files) for the selected singer; the count queued.
    int DropSongs(const class QMimeData& data);
    // A singer of the rotation list dropped at a place in it (the selected one, which
    // the drag took); Ctrl+Up and Ctrl+Down move it by one.
    bool DropOnRotation(class QDropEvent& drop, QObject* receiver);
    void MoveSelectedSinger(int by);
    // The pending request selected in the requests list, into the queue or away.
    void AcceptRequest();
    void RejectRequest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();
    void RefreshQueue();
    void RefreshTransport();
    void AddSinger();
    void RenameSinger();
    void RemoveSinger();
    void AddSongFiles();
    void MoveEntry(int by);
    void RemoveEntry();
    void PlayNow();
    void ChooseBreakMusic();
    void RefreshRequests();
    void RefreshPending();
    QString SelectedRequest() const;
    void Report(const class NightResult& result);
    std::int64_t SelectedEntry() const;

    Night& m_night;
    SingersScreen* m_screen;
    QListWidget* m_rotation;
    QTableWidget* m_queue;
    QLabel* m_queueTitle;
    QLabel* m_status;
    QLabel* m_phase;
    QPushButton* m_start;
    QPushButton* m_next;
    QPushButton* m_hold;
    QPushButton* m_pause;
    QSpinBox* m_countdown;
    QPushButton* m_breakFolder;
    QSlider* m_breakVolume;
    QCheckBox* m_joinAfter;
    QSpinBox* m_displayDelay;
    NightRequests* m_requests;
    QCheckBox* m_requestsOn = nullptr;
    QLabel* m_requestsUrl = nullptr;
    QTableWidget* m_pending = nullptr;
    QLabel* m_voiceLabel;
    QSlider* m_voiceLevel;
    QPointer<HostSound> m_sound;
    bool m_refreshing = false;
};
