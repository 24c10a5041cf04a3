#include "app/lyrics/LyricsWnd.h"

#include "platform/qt/FrameBeat.h"
#include "platform/qt/WindowManager.h"

#include "app/lyrics/LyricsClock.h"
#include "app/lyrics/LyricsColours.h"
#include "app/lyrics/LyricsLineView.h"
#include "app/lyrics/LyricsPlainView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

const QString kGeometryKey = QStringLiteral("Lyrics/Geometry");

// The view of an emptied window (the background alone), or of a song without lyrics:
// a line that says so, under the song's title.
class EmptyView : public LyricsView {
public:
    explicit EmptyView(QWidget* parent, QString message = {})
        : LyricsView(parent), m_message(std::move(message)) {}
    void ShowTime(double) override {}
    QString Message() const override { return m_message; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_message.isEmpty())
            return;
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(std::max(10, height() / 10));
        p.setFont(f);
        p.setPen(LyricsColours::Coming);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }

private:
    QString m_message;
};

} // namespace

LyricsWnd::LyricsWnd(QSettings* settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_settings(settings), m_title(new QLabel(this)),
      m_artist(new QLabel(this)), m_layout(new QVBoxLayout(this)) {
    setWindowTitle(QStringLiteral("Lyrics"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(240, 160);
    resize(640, 400);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    for (QLabel* label : {m_title, m_artist}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        m_layout->addWidget(label);
    }
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, LyricsColours::Title);
    m_title->setPalette(pal);
    pal.setColor(QPalette::WindowText, LyricsColours::Coming);
    m_artist->setPalette(pal);
    SetView(new EmptyView(this));
}

LyricsWnd::~LyricsWnd() {
    // A window still shown when the player ends keeps its place too.
    if (isVisible())
        SavePlace();
}

void LyricsWnd::SetClock(const LyricsClock* clock) {
    m_clock = clock;
    if (m_view)
        m_view->SetClock(clock);
    Tick();
}

void LyricsWnd::SetLyrics(const Lyrics& lyrics) {
    SetHeader(lyrics.title, lyrics.artist);
    switch (lyrics.GetKind()) {
    case Lyrics::Kind::Timed:
        SetView(new LyricsLineView(lyrics, this));
        break;
    case Lyrics::Kind::Plain:
        SetView(new LyricsPlainView(lyrics.plainText, lyrics.lengthMs, this));
        break;
    case Lyrics::Kind::None:
        SetView(new EmptyView(this, QStringLiteral("No lyrics for this song")));
        break;
    }
}

void LyricsWnd::SetView(LyricsView* view) {
    if (m_view) {
        m_layout->removeWidget(m_view);
        m_view->deleteLater();
        m_view->hide();
    }
    m_view = view;
    view->setParent(this);
    view->SetClock(m_clock);
    m_layout->addWidget(view, 1);
    view->show();
    UpdateHeader();
    Tick();
}

void LyricsWnd::Clear() {
    SetHeader({}, {});
    SetView(new EmptyView(this));
}

void LyricsWnd::SetHeader(const std::string& title, const std::string& artist) {
    m_title->setText(QString::fromStdString(title));
    m_artist->setText(QString::fromStdString(artist));
    UpdateHeader();
    setWindowTitle(title.empty()
                       ? QStringLiteral("Lyrics")
                       : QStringLiteral("Lyrics - %1").arg(QString::fromStdString(title)));
}

// Graphics in full screen fill the screen: the title is theirs to show.
void LyricsWnd::UpdateHeader() {
    const bool shown = !(isFullScreen() && m_view && m_view->IsPicture());
    m_title->setVisible(shown && !m_title->text().isEmpty());
    m_artist->setVisible(shown && !m_artist->text().isEmpty());
}

bool LyricsWnd::HeaderShown() const {
    return m_title->isVisibleTo(this) || m_artist->isVisibleTo(this);
}

void LyricsWnd::Tick() {
    if (m_clock && m_view)
        m_view->ShowTime(m_clock->PlayedMs());
    // On the screen's beat, with the main window's frames: both are drawn in one wake.
    if (isVisible())
        FrameBeat::Schedule(
            this, [this] { Tick(); }, screen());
}

void LyricsWnd::ToggleFullScreen() {
    // The window manager fills the screen; on a bare X display nothing would, so the
    // window takes the screen's place itself, and its normal place back afterwards.
    const bool byItself = !WindowManagerRunning();
    if (isFullScreen()) {
        showNormal();
        if (byItself && m_normalPlace.isValid())
            setGeometry(m_normalPlace);
        return;
    }
    m_normalPlace = geometry();
    // (Before the state: a later move would take the window out of full screen.)
    if (byItself && screen())
        setGeometry(screen()->geometry());
    showFullScreen();
}

void LyricsWnd::SetStayOnTop(bool on) {
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on); // hides a shown window
    if (shown)
        show();
}

void LyricsWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_placeRestored)
        RestorePlace();
    Tick();
}

void LyricsWnd::hideEvent(QHideEvent* event) {
    SavePlace();
    QWidget::hideEvent(event);
}

void LyricsWnd::closeEvent(QCloseEvent* event) {
    SavePlace();
    QWidget::closeEvent(event);
}

void LyricsWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11) {
        ToggleFullScreen();
        return;
    }
    // Esc leaves full screen, and otherwise does nothing: it is no way to end the
    // program from here.
    if (event->key() == Qt::Key_Escape) {
        if (isFullScreen())
            ToggleFullScreen();
        return;
    }
    // The player's key for the window works here too.
    if (event->key() == Qt::Key_L && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    if (m_onKey && m_onKey(*event))
        return;
    QWidget::keyPressEvent(event);
}

void LyricsWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        UpdateHeader();
}

// Drops are taken as copies, as the player takes them.
void LyricsWnd::dragEnterEvent(QDragEnterEvent* event) {
    if (m_onDrop && event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void LyricsWnd::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!m_onDrop || urls.isEmpty() || !urls.front().isLocalFile())
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_onDrop(QFile::encodeName(urls.front().toLocalFile()).toStdString());
}

void LyricsWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QFont title = font();
    title.setBold(true);
    title.setPixelSize(std::max(10, height() / 16));
    m_title->setFont(title);
    QFont artist = font();
    artist.setPixelSize(std::max(9, height() / 24));
    m_artist->setFont(artist);
    m_title->setContentsMargins(0, height() / 60, 0, 0);
}

void LyricsWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    LyricsColours::FillBackground(p, rect());
}

void LyricsWnd::RestorePlace() {
    m_placeRestored = true;
    if (m_settings && m_settings->contains(kGeometryKey))
        restoreGeometry(m_settings->value(kGeometryKey).toByteArray());
}

bool LyricsWnd::HasRememberedPlace() const {
    return m_settings && m_settings->contains(kGeometryKey);
}

void LyricsWnd::SavePlace() {
    // The place kept is the normal window's, not the full screen.
    if (m_settings && m_placeRestored && !isFullScreen())
        m_settings->setValue(kGeometryKey, saveGeometry());
}
