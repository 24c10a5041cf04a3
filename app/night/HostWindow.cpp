/*
 * Gives the host one window to run a karaoke night: the rotation, the chosen singer's songs, the
 * transport, the settings and, when a NightRequests is passed in, the requests from phones. An
 * action goes to Night, NightRequests or HostSound, and their signals come back to the Refresh
 * methods, which fill the widgets anew from what those objects hold. Rows carry ids in
 * Qt::UserRole, so a selection can be found again after a rebuild. While code fills the settings,
 * m_refreshing is true and their change signals write nothing back. Report puts the outcome of an
 * action in the status line.
 */
#include "app/night/HostWindow.h"

#include "app/night/HostSound.h"
#include "app/night/NightRequests.h"
#include "app/night/SingersScreen.h"
#include "night/Night.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

// The length is passed along, so the conversion does not stop at a zero byte inside the text.
// Bytes are read as UTF-8, the same encoding Std() writes.
QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string Std(const QString& s) {
    return s.toUtf8().toStdString();
}

// Whole seconds, cut and not rounded, with minutes that run past 60: 185900 ms gives 185 s and
// "3:05", 3725000 ms gives "62:05". Zero or a negative length gives an empty cell, not "0:00".
QString Duration(std::int64_t ms) {
    if (ms <= 0)
        return QString();
    const std::int64_t s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// QSettings cannot be copied; returning it by value works because the object is built directly in
// the caller's place. Each call makes a short-lived one that writes its changes out when it is
// destroyed.
QSettings Store() {
    return QSettings(QStringLiteral("Tovik Software"), QStringLiteral("Karaphon200"));
}

} // namespace

// Builds the widgets first, then connects the night's signals, then fills everything once, since
// the Refresh methods use nearly every widget made here. The requests pointer may be null: the
// phone box is then not built, and nothing that needs it is connected or called.
HostWindow::HostWindow(Night& night, NightRequests* requests, QWidget* parent)
    : QWidget(parent, Qt::Window), m_night(night), m_requests(requests) {
    setWindowTitle(tr("Karaphon: karaoke night"));
    setObjectName(QStringLiteral("HostWindow"));
    m_screen = new SingersScreen(night, this);

    auto* rotationBox = new QVBoxLayout;
    rotationBox->addWidget(new QLabel(tr("Rotation"), this));
    m_rotation = new QListWidget(this);
    m_rotation->setObjectName(QStringLiteral("rotation"));
    // InternalMove is wanted for the dragging alone. The drop is caught in eventFilter and turned
    // into Night::MoveSinger, so the view does not reorder its rows itself.
    m_rotation->setDragDropMode(QAbstractItemView::InternalMove);
    m_rotation->setDefaultDropAction(Qt::MoveAction);
    rotationBox->addWidget(m_rotation, 1);
    auto* singerButtons = new QHBoxLayout;
    // The slot may be a member function or a lambda. Having the window as the connection's context
    // ends it with the window, and the button is returned for the few callers that keep it.
    auto button = [this](const QString& text, QLayout* into, auto slot) {
        auto* b = new QPushButton(text, this);
        into->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    button(tr("&Add singer…"), singerButtons, &HostWindow::AddSinger);
    button(tr("Re&name…"), singerButtons, &HostWindow::RenameSinger);
    button(tr("Re&move"), singerButtons, &HostWindow::RemoveSinger);
    rotationBox->addLayout(singerButtons);

    auto* queueBox = new QVBoxLayout;
    m_queueTitle = new QLabel(this);
    // Names come from phones too: shown as typed, never as markup.
    m_queueTitle->setTextFormat(Qt::PlainText);
    queueBox->addWidget(m_queueTitle);
    m_queue = new QTableWidget(0, 5, this);
    m_queue->setObjectName(QStringLiteral("queue"));
    m_queue->setHorizontalHeaderLabels(
        {tr("Title"), tr("Artist"), tr("Length"), tr("Key"), tr("Tempo %")});
    m_queue->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_queue->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_queue->verticalHeader()->hide();
    m_queue->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_queue->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cells are read-only text; key and tempo are edited in the spin boxes that RefreshQueue
    // puts into columns 3 and 4.
    m_queue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_queue->setAcceptDrops(true);
    m_queue->viewport()->setAcceptDrops(true);
    // An item view gets its drag and drop events through the viewport, so the filter has to sit
    // there and not on the table.
    m_queue->viewport()->installEventFilter(this);
    queueBox->addWidget(m_queue, 1);
    auto* queueButtons = new QHBoxLayout;
    button(tr("Add &songs…"), queueButtons, &HostWindow::AddSongFiles);
    button(tr("Up"), queueButtons, [this] { MoveEntry(-1); });
    button(tr("Down"), queueButtons, [this] { MoveEntry(+1); });
    button(tr("Remove song"), queueButtons, &HostWindow::RemoveEntry);
    button(tr("Put on &now"), queueButtons, &HostWindow::PlayNow);
    queueBox->addLayout(queueButtons);

    auto* lists = new QHBoxLayout;
    lists->addLayout(rotationBox, 2);
    lists->addLayout(queueBox, 3);

    auto* transport = new QHBoxLayout;
    m_start = button(tr("&Start"), transport, [this] { m_night.Start(); });
    m_next = button(tr("Ne&xt singer"), transport, [this] { m_night.Next(); });
    m_hold = button(tr("&Hold"), transport, [this] { m_night.Hold(); });
    m_pause = button(tr("&Pause"), transport, [this] { m_night.Pause(); });
    m_pause->setCheckable(true);
    m_phase = new QLabel(this);
    m_phase->setTextFormat(Qt::PlainText);
    m_phase->setObjectName(QStringLiteral("phase"));
    QFont big = m_phase->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_phase->setFont(big);
    transport->addWidget(m_phase, 1);
    button(tr("Sin&gers' screen"), transport,
           [this] { m_screen->isVisible() ? m_screen->hide() : m_screen->ShowOn(); });

    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(tr("Countdown (s):"), this), 0, 0);
    m_countdown = new QSpinBox(this);
    m_countdown->setRange(0, Night::kMaxCountdown);
    settings->addWidget(m_countdown, 0, 1);
    // Refresh also sets this value, and setValue emits valueChanged just as typing does. Without
    // the test on m_refreshing, showing the night's state would send it straight back as a new
    // setting; the other settings below keep the same rule.
    connect(m_countdown, &QSpinBox::valueChanged, this, [this](int s) {
        if (!m_refreshing)
            Report(m_night.SetCountdown(s));
    });
    settings->addWidget(new QLabel(tr("Break music:"), this), 0, 2);
    m_breakFolder = new QPushButton(this);
    connect(m_breakFolder, &QPushButton::clicked, this, &HostWindow::ChooseBreakMusic);
    settings->addWidget(m_breakFolder, 0, 3);
    settings->addWidget(new QLabel(tr("Break volume:"), this), 0, 4);
    m_breakVolume = new QSlider(Qt::Horizontal, this);
    m_breakVolume->setRange(0, 100);
    settings->addWidget(m_breakVolume, 0, 5);
    connect(m_breakVolume, &QSlider::valueChanged, this, [this](int v) {
        if (!m_refreshing)
            Report(m_night.SetBreakVolume(v));
    });
    m_joinAfter = new QCheckBox(tr("New singers join after the one singing"), this);
    settings->addWidget(m_joinAfter, 1, 0, 1, 4);
    connect(m_joinAfter, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            Report(m_night.SetJoinAfterCurrent(on));
    });
    settings->addWidget(new QLabel(tr("Screen delay (ms):"), this), 1, 4);
    m_displayDelay = new QSpinBox(this);
    m_displayDelay->setRange(0, Night::kMaxDisplayDelay);
    m_displayDelay->setSingleStep(10);
    m_displayDelay->setToolTip(tr("How late the singers' television shows the picture: the words "
                                  "are drawn that much early."));
    settings->addWidget(m_displayDelay, 1, 5);
    connect(m_displayDelay, &QSpinBox::valueChanged, this, [this](int ms) {
        if (!m_refreshing)
            Report(m_night.SetDisplayDelay(ms));
    });
    // The guide-vocal level: shown once the player's sound is given (SetSound).
    m_voiceLabel = new QLabel(tr("Guide vocal removed (%):"), this);
    settings->addWidget(m_voiceLabel, 2, 0);
    m_voiceLevel = new QSlider(Qt::Horizontal, this);
    m_voiceLevel->setObjectName(QStringLiteral("voiceLevel"));
    m_voiceLevel->setRange(0, 100);
    m_voiceLevel->setSingleStep(10);
    m_voiceLevel->setPageStep(10);
    m_voiceLevel->setToolTip(tr("100 %: the original voice fully removed; less leaves it "
                                "faintly under the singer's to follow the melody."));
    settings->addWidget(m_voiceLevel, 2, 1, 1, 3);
    // Nothing is sent until SetSound has given a sound, and the result is not passed to Report.
    connect(m_voiceLevel, &QSlider::valueChanged, this, [this](int v) {
        if (!m_refreshing && m_sound)
            m_sound->SetVoiceLevel(v);
    });
    m_voiceLabel->hide();
    m_voiceLevel->hide();
    settings->setColumnStretch(3, 1);
    settings->setColumnStretch(5, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);

    // Stays null without requests, and so the layout at the end skips it.
    QGroupBox* requestsBox = nullptr;
    if (m_requests) {
        requestsBox = new QGroupBox(tr("Requests from phones"), this);
        auto* box = new QVBoxLayout(requestsBox);
        auto* top = new QHBoxLayout;
        m_requestsOn = new QCheckBox(tr("&Take requests"), requestsBox);
        m_requestsOn->setObjectName(QStringLiteral("requestsOn"));
        connect(m_requestsOn, &QCheckBox::toggled, this, [this](bool on) {
            if (!m_refreshing)
                m_requests->SetOn(on);
        });
        top->addWidget(m_requestsOn);
        m_requestsUrl = new QLabel(requestsBox);
        m_requestsUrl->setObjectName(QStringLiteral("requestsUrl"));
        m_requestsUrl->setTextFormat(Qt::PlainText);
        m_requestsUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_requestsUrl->setWordWrap(true);
        top->addWidget(m_requestsUrl, 1);
        box->addLayout(top);
        auto* row = new QHBoxLayout;
        m_pending = new QTableWidget(0, 4, requestsBox);
        m_pending->setObjectName(QStringLiteral("pending"));
        m_pending->setHorizontalHeaderLabels({tr("Singer"), tr("Song"), tr("Key"), tr("From")});
        m_pending->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        m_pending->verticalHeader()->hide();
        m_pending->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_pending->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pending->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_pending->setMaximumHeight(160);
        // The signal's row and column are dropped, as AcceptRequest takes none: the first press of
        // the double click has already selected the row it reads.
        connect(m_pending, &QTableWidget::cellDoubleClicked, this, &HostWindow::AcceptRequest);
        row->addWidget(m_pending, 1);
        auto* decide = new QVBoxLayout;
        button(tr("A&ccept"), decide, &HostWindow::AcceptRequest);
        button(tr("Re&ject"), decide, &HostWindow::RejectRequest);
        decide->addStretch(1);
        row->addLayout(decide);
        box->addLayout(row);
        connect(m_requests, &NightRequests::StateChanged, this, &HostWindow::RefreshRequests);
        connect(m_requests, &NightRequests::PendingChanged, this, &HostWindow::RefreshPending);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(transport);
    layout->addLayout(lists, 1);
    layout->addLayout(settings);
    if (requestsBox)
        layout->addWidget(requestsBox);
    layout->addWidget(m_status);

    // Picking another singer shows that singer's songs. While Refresh clears and refills the list
    // the current row jumps about, and those steps must not rebuild the queue each time.
    connect(m_rotation, &QListWidget::currentRowChanged, this, [this] {
        if (!m_refreshing)
            RefreshQueue();
    });
    // Key presses arrive at the list itself and drops may arrive at its viewport, so both are
    // watched.
    m_rotation->installEventFilter(this);
    m_rotation->viewport()->installEventFilter(this);
    connect(m_rotation, &QListWidget::itemDoubleClicked, this, &HostWindow::RenameSinger);
    // Only Changed rebuilds the lists. A phase change or a countdown tick redraws just the
    // transport, so a tick does not destroy a spin box the host is typing in.
    connect(&m_night, &Night::Changed, this, &HostWindow::Refresh);
    connect(&m_night, &Night::PhaseChanged, this, &HostWindow::RefreshTransport);
    connect(&m_night, &Night::CountdownTick, this, &HostWindow::RefreshTransport);
    connect(&m_night, &Night::Problem, this, [this](const QString& m) { m_status->setText(m); });
    // WidgetShortcut makes Delete work only while the table itself has the focus. In a key or
    // tempo spin box the same key still deletes a digit and not the song.
    auto* del = new QShortcut(QKeySequence::Delete, m_queue, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &HostWindow::RemoveEntry);

    resize(900, m_requests ? 720 : 560);
    Refresh();
    if (m_requests) {
        RefreshRequests();
        RefreshPending();
    }
}

HostWindow::~HostWindow() = default;

// The kept place is restored only when the window is hidden, so calling this on an open window
// brings it to the front without moving it. With nothing stored yet, the size set in the
// constructor stands.
void HostWindow::Open() {
    if (!isVisible()) {
        const QByteArray place = Store().value(QStringLiteral("HostWindow/geometry")).toByteArray();
        if (!place.isEmpty())
            restoreGeometry(place);
    }
    show();
    raise();
    activateWindow();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    // Closing the window leaves the night running; its place is kept for next time.
    Store().setValue(QStringLiteral("HostWindow/geometry"), saveGeometry());
    QWidget::closeEvent(event);
}

// Returns the id that Refresh stored with the row, or 0 for no selection. Callers use 0 as
// "nobody", so it cannot be a singer's id.
std::int64_t HostWindow::SelectedSinger() const {
    const QListWidgetItem* item = m_rotation->currentItem();
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

// Leaves the selection alone when the id is not in the list. A change of row emits
// currentRowChanged, which refills the queue.
void HostWindow::SelectSinger(std::int64_t id) {
    for (int i = 0; i < m_rotation->count(); ++i)
        if (m_rotation->item(i)->data(Qt::UserRole).toLongLong() == id)
            m_rotation->setCurrentRow(i);
}

// The entry id is kept on the title cell only, so column 0 is read whichever cell is current. 0
// means no song is selected.
std::int64_t HostWindow::SelectedEntry() const {
    const int row = m_queue->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_queue->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

// A success clears the line, so an old refusal does not stay beside an action that worked. A
// refusal without a reason still gets a general text.
void HostWindow::Report(const NightResult& result) {
    if (!result)
        m_status->setText(result.reason.empty() ? tr("That cannot be done now.")
                                                : Q(result.reason));
    else
        m_status->clear();
}

// May be called again with another sound or with null. The old sound's signals are cut first, so
// it can no longer move the slider; null then hides the slider and its label.
void HostWindow::SetSound(HostSound* sound) {
    if (m_sound)
        disconnect(m_sound, nullptr, this, nullptr);
    m_sound = sound;
    m_voiceLabel->setVisible(sound != nullptr);
    m_voiceLevel->setVisible(sound != nullptr);
    if (!sound)
        return;
    connect(sound, &HostSound::Changed, this, [this] {
        // Changed can arrive while a refresh is already running. Putting the former value back,
        // and not plain false, keeps the outer refresh guarded: true stays true, false returns to
        // false.
        const bool refreshing = std::exchange(m_refreshing, true);
        m_voiceLevel->setValue(m_sound->VoiceLevel());
        m_refreshing = refreshing;
    });
    m_refreshing = true;
    m_voiceLevel->setValue(sound->VoiceLevel());
    m_refreshing = false;
}

// Rebuilds the rotation and the settings from the night, then the queue and the transport. The
// selected singer's id is read before the list is cleared, as clearing destroys the rows that hold
// it.
void HostWindow::Refresh() {
    m_refreshing = true;
    const std::int64_t selected = SelectedSinger();
    m_rotation->clear();
    const std::int64_t singing = m_night.SingingNow();
    const std::int64_t next = m_night.UpNext();
    for (std::int64_t id : m_night.TurnOrder()) {
        const NightSinger* s = m_night.Singers().Find(id);
        QString text = Q(s->name);
        // Singing is tested first: a singer who is both singing and next is marked as singing
        // only.
        if (id == singing)
            text = tr("▶ %1 (singing)").arg(text);
        else if (id == next)
            text = tr("%1 (next)").arg(text);
        // The count passed as the last argument replaces %n and picks the plural form of the
        // translation.
        text += tr("  · %n song(s)", nullptr, int(s->queue.size()));
        auto* item = new QListWidgetItem(text, m_rotation);
        item->setData(Qt::UserRole, qlonglong(id));
        if (id == singing || id == next) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
    m_countdown->setValue(m_night.Countdown());
    m_breakVolume->setValue(m_night.BreakVolume());
    m_joinAfter->setChecked(m_night.JoinAfterCurrent());
    m_displayDelay->setValue(m_night.DisplayDelay());
    if (m_sound)
        m_voiceLevel->setValue(m_sound->VoiceLevel());
    const QString folder = Q(m_night.BreakMusic());
    // The button shows only the last part of the path, so "/music/Break" reads "Break"; the
    // tooltip has the whole path.
    m_breakFolder->setText(folder.isEmpty() ? tr("None (choose a folder)…")
                                            : QFileInfo(folder).fileName());
    m_breakFolder->setToolTip(folder);
    m_refreshing = false;
    // Found by id and not by row, because the singer may have moved: someone selected in row 3 who
    // is now in row 1 stays selected.
    if (selected != 0)
        SelectSinger(selected);
    // On the first fill, or when the selected singer has left, the first row is taken so that
    // songs have somewhere to go.
    if (!m_rotation->currentItem() && m_rotation->count() > 0)
        m_rotation->setCurrentRow(0);
    // Needed although a change of row refills the queue too: with an empty rotation no row
    // changes, and the last singer's songs would stay on show.
    RefreshQueue();
    RefreshTransport();
}

// Rebuilds the table for the selected singer, with fresh spin boxes in each row. The selected
// entry's id is read before the rows go, and is selected again if the song is still in this queue.
// Without a singer the table stays empty and the title tells what to do.
void HostWindow::RefreshQueue() {
    const std::int64_t singerId = SelectedSinger();
    const NightSinger* singer = m_night.Singers().Find(singerId);
    const std::int64_t keep = SelectedEntry();
    m_queue->setRowCount(0);
    m_queueTitle->setText(singer ? tr("Songs for %1").arg(Q(singer->name))
                                 : tr("Add a singer, then drop songs here"));
    if (!singer)
        return;
    const NightEntry* sung = m_night.Sung();
    const bool singing = m_night.CurrentPhase() == Night::Phase::Singing;
    m_queue->setRowCount(int(singer->queue.size()));
    for (int row = 0; row < int(singer->queue.size()); ++row) {
        const NightEntry& e = singer->queue[std::size_t(row)];
        auto* title = new QTableWidgetItem(Q(e.title));
        title->setData(Qt::UserRole, qlonglong(e.id));
        title->setToolTip(Q(e.path));
        // Bold follows the sung entry in whatever phase; the lock on key and tempo below also
        // needs the phase to be Singing.
        if (sung && sung->id == e.id) {
            QFont f = title->font();
            f.setBold(true);
            title->setFont(f);
        }
        m_queue->setItem(row, 0, title);
        m_queue->setItem(row, 1, new QTableWidgetItem(Q(e.artist)));
        m_queue->setItem(row, 2, new QTableWidgetItem(Duration(e.durationMs)));
        // Key and tempo change until the song is sung.
        const bool locked = singing && sung && sung->id == e.id;
        auto* key = new QSpinBox(m_queue);
        key->setRange(-Night::kMaxKey, Night::kMaxKey);
        key->setValue(e.key);
        key->setEnabled(!locked);
        auto* tempo = new QSpinBox(m_queue);
        tempo->setRange(Night::kMinTempo, Night::kMaxTempo);
        tempo->setValue(e.tempo);
        tempo->setEnabled(!locked);
        if (!Night::TempoApplies())
            tempo->setToolTip(tr("Kept with the song; this player plays at the song's tempo."));
        // The id is copied because the lambda outlives this loop, and the reference e may no
        // longer be valid when editing ends.
        const std::int64_t entry = e.id;
        // Either box sends both values, since SetEntry takes the pair. No m_refreshing test is
        // needed: editingFinished comes from Enter or lost focus, not from setValue.
        auto apply = [this, entry, key, tempo] {
            Report(m_night.SetEntry(entry, key->value(), tempo->value()));
        };
        connect(key, &QSpinBox::editingFinished, this, apply);
        connect(tempo, &QSpinBox::editingFinished, this, apply);
        m_queue->setCellWidget(row, 3, key);
        m_queue->setCellWidget(row, 4, tempo);
        if (e.id == keep)
            m_queue->selectRow(row);
    }
}

// Runs on each countdown tick, so it only sets texts and button states and leaves the lists alone.
// The singer and song lookups can come back null, and an empty name then stands in.
void HostWindow::RefreshTransport() {
    const Night::Phase phase = m_night.CurrentPhase();
    const NightSinger* up = m_night.Singers().Find(m_night.UpNext());
    const NightSinger* singing = m_night.Singers().Find(m_night.SingingNow());
    const NightEntry* sung = m_night.Sung();
    QString text;
    switch (phase) {
    case Night::Phase::Idle:
        text = up ? tr("Ready: %1 is first").arg(Q(up->name)) : tr("Waiting for songs");
        break;
    case Night::Phase::Countdown:
        text = tr("Next: %1 in %2 s").arg(up ? Q(up->name) : QString()).arg(m_night.Remaining());
        break;
    case Night::Phase::Held:
        text = tr("Next: %1 (held)").arg(up ? Q(up->name) : QString());
        break;
    case Night::Phase::Singing:
        // Both texts go into one arg() call, so a "%2" typed in a singer's name is shown and not
        // replaced by the title.
        text = tr("Singing: %1 — %2")
                   .arg(singing ? Q(singing->name) : QString(), sung ? Q(sung->title) : QString());
        break;
    }
    // Only the last extension is cut: "01.Intro.mp3" is shown as "01.Intro".
    if (m_night.BreakPlaying())
        text += tr("   ♫ %1").arg(QFileInfo(Q(m_night.BreakTrack())).completeBaseName());
    m_phase->setText(text);
    m_start->setText(phase == Night::Phase::Countdown ? tr("&Start now") : tr("&Start"));
    m_start->setEnabled(phase != Night::Phase::Singing);
    m_hold->setEnabled(phase == Night::Phase::Countdown);
    // A click flips the checkable button by itself; this brings it back to what the night says.
    // setChecked does not emit clicked, so Pause is not called again.
    m_pause->setChecked(m_night.Paused());
}

void HostWindow::AddSinger() {
    // Regulars of other nights are offered; any new name will do.
    QStringList regulars;
    for (const std::string& n : m_night.Regulars())
        regulars << Q(n);
    bool ok = false;
    // The index -1 preselects none of the regulars, and true makes the field editable for a new
    // name. ok tells a cancelled dialog from an empty entry, which goes on to the night to judge.
    const QString name =
        QInputDialog::getItem(this, tr("Add singer"), tr("Name:"), regulars, -1, true, &ok);
    if (!ok)
        return;
    std::int64_t id = 0;
    const NightResult r = m_night.AddSinger(Std(name), &id);
    Report(r);
    // Finds the new singer only if the list already has the row, so Changed must have run Refresh
    // before AddSinger returns.
    if (r)
        SelectSinger(id);
}

// Also runs on a double click in the rotation. After the dialog the id is used and not the pointer
// s, because the dialog runs its own event loop and the night may change meanwhile.
void HostWindow::RenameSinger() {
    const std::int64_t id = SelectedSinger();
    const NightSinger* s = m_night.Singers().Find(id);
    if (!s)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Rename singer"), tr("Name:"),
                                               QLineEdit::Normal, Q(s->name), &ok);
    if (ok)
        Report(m_night.RenameSinger(id, Std(name)));
}

void HostWindow::RemoveSinger() {
    if (const std::int64_t id = SelectedSinger())
        Report(m_night.RemoveSinger(id));
}

// Returns true when the drop has been dealt with, which keeps it from the view; false, with no
// singer selected, lets it through. The singer moved is the selected one, as pressing a row to
// drag it also selects it.
bool HostWindow::DropOnRotation(QDropEvent& drop, QObject* receiver) {
    // The view would move its own rows; the night moves the singer, and the list shows
    // the order it keeps.
    const std::int64_t moved = SelectedSinger();
    const int from = m_rotation->currentRow();
    if (moved == 0 || from < 0)
        return false;
    // The drop comes to the view or to its viewport, in the coordinates of either.
    QPoint at = drop.position().toPoint();
    if (receiver == m_rotation)
        at = m_rotation->viewport()->mapFrom(m_rotation, at);
    const QModelIndex over = m_rotation->indexAt(at);
    // A drop below the last row hits no item and means the end of the list.
    int to = m_rotation->count();
    if (over.isValid()) {
        to = over.row();
        // The lower half of a row means after it, the upper half before it.
        if (at.y() > m_rotation->visualRect(over).center().y())
            ++to;
    }
    // The target counts rows with the singer already taken out. Dragging row 1 onto the lower half
    // of row 2 gives 3, then 2; onto its upper half gives 2, then 1, which is where it was, and
    // nothing moves.
    if (to > from)
        --to;
    // After a drag that ends as a move, the source view removes the dragged row. Reporting
    // IgnoreAction prevents that, while accept() marks the event as handled.
    drop.setDropAction(Qt::IgnoreAction);
    drop.accept();
    // Moving the singer can lead to Refresh, which clears the list. Queueing the call lets this
    // drop event finish before the rows it concerns are destroyed.
    if (to != from)
        QMetaObject::invokeMethod(
            this, [this, moved, to] { Report(m_night.MoveSinger(moved, to)); },
            Qt::QueuedConnection);
    return true;
}

// A step past either end does nothing and shows no message: from row 0, -1 would give row -1. The
// singer is selected again afterwards, so repeated key presses move the same one.
void HostWindow::MoveSelectedSinger(int by) {
    const std::int64_t id = SelectedSinger();
    const int from = m_rotation->currentRow();
    if (id != 0 && from + by >= 0 && from + by < m_rotation->count()) {
        Report(m_night.MoveSinger(id, from + by));
        SelectSinger(id);
    }
}

// Queues for the selected singer and returns how many songs were taken, 0 also when no singer is
// selected. Serves both the drop on the table and the file dialog.
int HostWindow::DropSongs(const QMimeData& data) {
    const std::int64_t singer = SelectedSinger();
    if (singer == 0) {
        m_status->setText(tr("Choose a singer first."));
        return 0;
    }
    QStringList songs;
    // The song-id format wins when the data has both. It is one id to a line, trimmed, with blank
    // lines skipped, so a closing line break adds no empty song.
    if (data.hasFormat(QString::fromLatin1(kSongIdsMime))) {
        for (const QString& line : QString::fromUtf8(data.data(QString::fromLatin1(kSongIdsMime)))
                                       .split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                songs << line.trimmed();
    } else if (data.hasUrls()) {
        // Only local files are taken; a web link dragged in is passed over.
        for (const QUrl& url : data.urls())
            if (url.isLocalFile())
                songs << url.toLocalFile();
    }
    int queued = 0;
    for (const QString& song : songs) {
        // Key and tempo are left unset here; they can be changed in the table later.
        const NightResult r = m_night.QueueSong(singer, Std(song), std::nullopt, std::nullopt);
        Report(r);
        queued += r.ok() ? 1 : 0;
    }
    return queued;
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Up and Ctrl+Down move a singer as a drag does (ahead of the list's own use
    // of those keys).
    if (watched == m_rotation && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be Ctrl alone; with Shift held as well the key goes on to the list.
        if (key->modifiers() == Qt::ControlModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            MoveSelectedSinger(key->key() == Qt::Key_Up ? -1 : +1);
            return true;
        }
    }
    if ((watched == m_rotation || watched == m_rotation->viewport()) &&
        event->type() == QEvent::Drop)
        return DropOnRotation(*static_cast<QDropEvent*>(event), watched);
    if (watched == m_queue->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // One cast serves both events, as QDragEnterEvent derives from QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasFormat(QString::fromLatin1(kSongIdsMime)) ||
                drag->mimeData()->hasUrls()) {
                // Moves are accepted as well as the entry, and kept from the table, which would
                // otherwise decide by its own rules whether a drop is allowed here.
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (DropSongs(*drop->mimeData()) > 0)
                drop->acceptProposedAction();
            // Handled even when no song was queued, so the table does not try the drop itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HostWindow::AddSongFiles() {
    // DropSongs tests this too; asking first spares the host from picking files that could not be
    // queued.
    if (SelectedSinger() == 0) {
        m_status->setText(tr("Choose a singer first."));
        return;
    }
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Songs to queue"), QString(),
        tr("Songs (*.mp3 *.wav *.flac *.ogg *.opus *.m4a *.zip);;All files (*)"));
    // The chosen files are packed as if they had been dropped, so both ways follow the same path.
    // A cancelled dialog gives no files and queues nothing.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    DropSongs(data);
}

// The ends are not tested here, unlike in MoveSelectedSinger: Up on row 0 passes -1 to the night,
// and Report shows its answer.
void HostWindow::MoveEntry(int by) {
    const std::int64_t entry = SelectedEntry();
    if (entry == 0)
        return;
    Report(m_night.MoveEntry(entry, m_queue->currentRow() + by));
}

void HostWindow::RemoveEntry() {
    if (const std::int64_t entry = SelectedEntry())
        Report(m_night.RemoveEntry(entry));
}

void HostWindow::PlayNow() {
    if (const std::int64_t entry = SelectedEntry())
        Report(m_night.PlayNow(entry));
}

void HostWindow::ChooseBreakMusic() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Break music"), Q(m_night.BreakMusic()));
    // A cancelled dialog returns an empty path, which leaves the present folder in use.
    if (!folder.isEmpty())
        Report(m_night.SetBreakMusic(Std(folder)));
}

// Must be called only when there is a NightRequests, as the widgets it fills exist only then. An
// error is shown before anything else, even when requests are on.
void HostWindow::RefreshRequests() {
    m_refreshing = true;
    m_requestsOn->setChecked(m_requests->On());
    m_refreshing = false;
    const QString error = m_requests->Error();
    if (!error.isEmpty())
        m_requestsUrl->setText(error);
    else if (m_requests->On())
        m_requestsUrl->setText(tr("Phones ask for songs at %1").arg(m_requests->Url()));
    else
        m_requestsUrl->setText(tr("Off: singers ask at the desk."));
    // The colour is set each time, not only on an error, so the red goes away once the error has
    // cleared.
    QPalette p = m_requestsUrl->palette();
    p.setColor(QPalette::WindowText,
               error.isEmpty() ? palette().color(QPalette::WindowText) : QColor(0xe0, 0x40, 0x40));
    m_requestsUrl->setPalette(p);
    m_screen->SetRequestPage(m_requests->Url());
}

// Rebuilds the waiting list and keeps the same request selected by its id. When that one is gone
// the first row is selected, so the host can work through the list without picking each row. A
// raised key gets a plus sign: 2 shows as "+2", -1 and 0 as they are.
void HostWindow::RefreshPending() {
    const QString selected = SelectedRequest();
    m_pending->setRowCount(0);
    for (const PendingRequest& r : m_requests->Pending()) {
        const int row = m_pending->rowCount();
        m_pending->insertRow(row);
        auto* name = new QTableWidgetItem(Q(r.name));
        name->setData(Qt::UserRole, Q(r.id));
        m_pending->setItem(row, 0, name);
        m_pending->setItem(row, 1, new QTableWidgetItem(Q(r.title)));
        m_pending->setItem(row, 2,
                           new QTableWidgetItem(r.key > 0 ? QStringLiteral("+%1").arg(r.key)
                                                          : QString::number(r.key)));
        m_pending->setItem(row, 3, new QTableWidgetItem(Q(r.address)));
        if (Q(r.id) == selected)
            m_pending->selectRow(row);
    }
    if (!m_pending->selectedItems().isEmpty() || m_pending->rowCount() == 0)
        return;
    m_pending->selectRow(0);
}

// Empty when nothing is selected or the phone box was not built. A selected row yields one item
// per cell, and only the one in column 0 carries the request's id.
QString HostWindow::SelectedRequest() const {
    if (!m_pending)
        return {};
    const QList<QTableWidgetItem*> items = m_pending->selectedItems();
    for (QTableWidgetItem* item : items)
        if (item->column() == 0)
            return item->data(Qt::UserRole).toString();
    return {};
}

// Reached from the button and from a double click on a row; with no row selected it does nothing.
void HostWindow::AcceptRequest() {
    const QString id = SelectedRequest();
    if (id.isEmpty())
        return;
    Report(m_requests->Accept(Std(id)));
}

void HostWindow::RejectRequest() {
    const QString id = SelectedRequest();
    if (!id.isEmpty())
        m_requests->Reject(Std(id));
}
