/*
 * Shows who sings, who follows and the countdown as a column of labels above a row with the
 * request page's QR code. The night's three signals lead to Update, which reads the night afresh
 * and rewrites the labels, so no state of the night is kept here between calls. Update ends in
 * SizeTexts, which derives the fonts and the scale of the code from the window's height; a resize
 * runs that step alone.
 */
#include "app/night/SingersScreen.h"

#include "night/Night.h"
#include "requests/RequestQrCode.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString NameOf(const Night& night, std::int64_t id) {
    const NightSinger* s = night.Singers().Find(id);
    return s ? Q(s->name) : QString();
}

} // namespace

SingersScreen::SingersScreen(Night& night, QWidget* parent)
    : QWidget(parent, Qt::Window), m_night(night) {
    setWindowTitle(tr("Karaphon: singers"));
    setObjectName(QStringLiteral("SingersScreen"));
    // Light on black: a television across a dark room.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    setPalette(p);
    auto* layout = new QVBoxLayout(this);
    auto label = [this, layout](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        // Names come from phones too: shown as typed, never as markup.
        l->setTextFormat(Qt::PlainText);
        layout->addWidget(l);
        return l;
    };
    m_now = label("now");
    m_next = label("next");
    m_song = label("song");
    m_after = label("after");
    m_countdown = label("countdown");
    QPalette amber = m_next->palette();
    amber.setColor(QPalette::WindowText, QColor(0xff, 0xb3, 0x30));
    m_next->setPalette(amber);
    m_countdown->setPalette(amber);
    // The request page: its QR code (dark on light, as readers want it) and address.
    m_request = new QWidget(this);
    m_request->setObjectName(QStringLiteral("request"));
    auto* requestRow = new QHBoxLayout(m_request);
    requestRow->addStretch(1);
    m_requestCode = new QLabel(m_request);
    m_requestCode->setObjectName(QStringLiteral("requestCode"));
    requestRow->addWidget(m_requestCode);
    m_requestText = new QLabel(m_request);
    m_requestText->setTextFormat(Qt::PlainText);
    m_requestText->setWordWrap(true);
    requestRow->addWidget(m_requestText, 2);
    requestRow->addStretch(1);
    layout->addWidget(m_request);
    m_request->hide();
    connect(&m_night, &Night::Changed, this, &SingersScreen::Update);
    connect(&m_night, &Night::PhaseChanged, this, &SingersScreen::Update);
    connect(&m_night, &Night::CountdownTick, this, &SingersScreen::Update);
    resize(960, 540);
    // Comes last, since Update writes to the labels and the request row without checking that they
    // exist.
    Update();
}

// A number past the last screen, such as 2 with two screens, chooses nothing and falls to the
// normal window; a negative one takes the first screen that is not the primary.
void SingersScreen::ShowOn(int screen) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* chosen = nullptr;
    if (screen >= 0 && screen < screens.size())
        chosen = screens[screen];
    else if (screen < 0 && screens.size() > 1)
        for (QScreen* s : screens)
            if (s != QGuiApplication::primaryScreen()) {
                chosen = s;
                break;
            }
    if (chosen) {
        setScreen(chosen);
        setGeometry(chosen->geometry());
        showFullScreen();
    } else {
        showNormal();
    }
    raise();
}

void SingersScreen::keyPressEvent(QKeyEvent* event) {
    // Escape takes the screen out of full screen, F11 back.
    if (event->key() == Qt::Key_Escape && isFullScreen())
        showNormal();
    else if (event->key() == Qt::Key_F11)
        isFullScreen() ? showNormal() : showFullScreen();
    else
        QWidget::keyPressEvent(event);
}

QString SingersScreen::NowText() const {
    return m_now->text();
}
QString SingersScreen::NextText() const {
    return m_next->text();
}
QString SingersScreen::CountdownText() const {
    return m_countdown->text();
}

// The same address again returns early, so the code is not drawn anew. It is made at one pixel a
// module and enlarged in SizeTexts; an empty address leaves a null image, which keeps the row
// hidden.
void SingersScreen::SetRequestPage(const QString& url) {
    if (url == m_requestUrl)
        return;
    m_requestUrl = url;
    m_code = url.isEmpty() ? QImage() : RequestQrCode::Image(url.toUtf8().toStdString(), 1);
    m_requestText->setText(url.isEmpty() ? QString()
                                         : tr("Ask for a song from your phone:\n%1").arg(url));
    Update();
}

// Asks for visibility relative to this window, so the row's own state counts even while the window
// itself is not shown.
QString SingersScreen::RequestText() const {
    return m_request->isVisibleTo(this) ? m_requestText->text() : QString();
}

QImage SingersScreen::RequestCode() const {
    return m_request->isVisibleTo(this) ? m_requestCode->pixmap().toImage() : QImage();
}

void SingersScreen::Update() {
    const Night::Phase phase = m_night.CurrentPhase();
    const NightEntry* sung = m_night.Sung();
    if (phase == Night::Phase::Singing && sung)
        m_now->setText(tr("Now: %1").arg(NameOf(m_night, m_night.SingingNow())));
    else
        m_now->clear();
    const std::int64_t next = m_night.UpNext();
    if (next != 0) {
        m_next->setText(tr("Next: %1").arg(NameOf(m_night, next)));
        const NightSinger* s = m_night.Singers().Find(next);
        // With a countdown running or held, the song shown is the one already open. Otherwise it
        // comes from the next singer's queue: if the one singing is also next, with songs A and B
        // queued, B is taken, as A is being sung. With neither, e stays null and the label is
        // emptied.
        const NightEntry* e = nullptr;
        if (phase == Night::Phase::Countdown || phase == Night::Phase::Held)
            e = sung;
        else if (s && !s->queue.empty())
            e = (phase == Night::Phase::Singing && next == m_night.SingingNow() &&
                 s->queue.size() > 1)
                    ? &s->queue[1]
                    : &s->queue.front();
        // The two-argument arg fills both places in one pass, so a title holding %1 is not itself
        // filled in.
        m_song->setText(
            e ? (e->artist.empty() ? Q(e->title) : tr("%1\n%2").arg(Q(e->title), Q(e->artist)))
              : QString());
    } else {
        // With nobody next, the invitation shows between songs; during a song the line stays
        // empty.
        m_next->setText(phase == Night::Phase::Singing ? QString() : tr("Sign up to sing!"));
        m_song->clear();
    }
    QStringList after;
    for (std::int64_t id : m_night.AfterNext(2))
        after << NameOf(m_night, id);
    m_after->setText(after.isEmpty() ? QString()
                                     : tr("Then: %1").arg(after.join(QStringLiteral(", "))));
    if (phase == Night::Phase::Countdown)
        m_countdown->setText(QString::number(m_night.Remaining()));
    else if (phase == Night::Phase::Held)
        m_countdown->setText(tr("Get ready"));
    else
        m_countdown->clear();
    // During a song the words have the screen; the names stay small above them.
    m_song->setVisible(phase != Night::Phase::Singing);
    m_request->setVisible(phase != Night::Phase::Singing && !m_code.isNull());
    // Needed on each update, since a new address changes m_code without a resize event.
    SizeTexts();
}

void SingersScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SizeTexts();
}

// Divides the height in whole pixels: 1080 gives 120 for the next singer, 180 for the countdown
// and 45 for the request text.
void SingersScreen::SizeTexts() {
    // The floor of 240 keeps the smallest text at 10 pixels; a font cannot take a pixel size of 0.
    const int h = std::max(240, height());
    auto size = [](QLabel* l, int px, bool bold) {
        QFont f = l->font();
        f.setPixelSize(px);
        f.setBold(bold);
        l->setFont(f);
    };
    size(m_now, h / 14, false);
    size(m_next, h / 9, true);
    size(m_song, h / 12, false);
    size(m_after, h / 16, false);
    size(m_countdown, h / 6, true);
    size(m_requestText, h / 24, false);
    if (!m_code.isNull()) {
        // Whole pixels a module, about a quarter of the height: sharp for the cameras.
        const int module = std::max(2, h / 4 / m_code.width());
        // At a height of 1080, a code 33 modules wide gets 270 / 33 = 8 pixels a module, 264 in
        // all; at 240 the division gives 1 and the minimum of 2 applies. The fast transformation
        // repeats pixels without blending, so the edges stay hard.
        const QPixmap pixmap = QPixmap::fromImage(
            m_code.scaled(m_code.size() * module, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        m_requestCode->setPixmap(pixmap);
        // A code cut by the layout (its quiet zone or a row) no longer scans: the texts
        // above give way instead.
        m_requestCode->setFixedSize(pixmap.size());
    } else {
        m_requestCode->clear();
    }
}
