#pragma once
// The lyrics window: a normal, resizable top-level window in the skin's graphite
// and amber with the song's title and artist above a view of the words. It reads
// the played time from its clock once a frame, at the screen's refresh rate, so the
// wipe moves smoothly whatever pace the position reports come at. It keeps its size
// and place in the per-user settings store; F11 makes it fill its screen (graphics
// then fill it without the title), Esc brings it back. It takes the player's keys and
// drops through the handlers the player gives.
#include "media/Lyrics.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <string>

class LyricsClock;
class LyricsView;
class QKeyEvent;
class QLabel;
class QSettings;
class QVBoxLayout;

class LyricsWnd : public QWidget {
public:
    // settings may be null: the window then remembers nothing.
    explicit LyricsWnd(QSettings* settings, QWidget* parent = nullptr);
    ~LyricsWnd() override;

    // The clock the words follow (not owned; null stops them where they are).
    void SetClock(const LyricsClock* clock);
    // Shows these lyrics: timed lines, a plain text, or (none) the title with a line
    // saying the song has none.
    void SetLyrics(const Lyrics& lyrics);
    // Puts another view below the title (the window owns it).
    void SetView(LyricsView* view);
    // Empties the window: no title, no words.
    void Clear();

    LyricsView* View() const { return m_view; }
    // Reads the clock and lets the view catch up now, as each frame does.
    void Tick();
    void ToggleFullScreen();
    // Keeps the window above others, as the player is kept.
    void SetStayOnTop(bool on);
    // true when the settings store holds a place of the window's from before.
    bool HasRememberedPlace() const;
    // A key the window does not take itself goes here (true: taken); a dropped file's
    // path, here.
    void SetKeyHandler(std::function<bool(const QKeyEvent&)> handler) {
        m_onKey = std::move(handler);
    }
    void SetDropHandler(std::function<void(const std::string&)> handler) {
        m_onDrop = std::move(handler);
    }
    // Whether the title and artist are shown above the view.
    bool HeaderShown() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetHeader(const std::string& title, const std::string& artist);
    void UpdateHeader();
    void RestorePlace();
    void SavePlace();

    QSettings* m_settings;
    const LyricsClock* m_clock = nullptr;
    QLabel* m_title;
    QLabel* m_artist;
    QVBoxLayout* m_layout;
    LyricsView* m_view = nullptr;
    bool m_placeRestored = false;
    QRect m_normalPlace; // before full screen
    std::function<bool(const QKeyEvent&)> m_onKey;
    std::function<void(const std::string&)> m_onDrop;
};
