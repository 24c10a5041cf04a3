/*
 * Carries Windows-style calls over to Qt: message box flags and answers are translated both ways,
 * posted messages become Qt events, and timers become QTimers kept in a map by window and id. The
 * map owns the timers, which end through KillTimer, the destruction of their window or that of
 * this object.
 */
#include "QtUi.h"

#include "WindowMessageEvent.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

// The icon sits in bits 4 to 7 of the type and the button set in bits 0 to 3, so each is masked
// out before it is compared.
QMessageBox::Icon IconOf(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QWidget* WidgetOf(HWND window) {
    QObject* object = ObjectOf(window);
    return object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}

} // namespace

QtUi::QtUi() = default;

// The timers have no Qt parent, so they must be deleted here.
QtUi::~QtUi() {
    for (auto& [key, timer] : m_timers)
        delete timer;
}

int QtUi::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, WidgetOf(owner));
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // exec runs its own event loop until the user answers, so timers and posted messages can still
    // be handled meanwhile.
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

int QtUi::AppMessageBox(const std::string& text) {
    return MessageBox(nullptr, text, ApplicationName(), MB_OK | MB_ICONEXCLAMATION);
}

BOOL QtUi::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QObject* target = ObjectOf(window);
    if (!target)
        return FALSE;
    // The event must come from new, because Qt's queue takes ownership and deletes it. TRUE means
    // queued, not handled.
    QCoreApplication::postEvent(target, new WindowMessageEvent(message, wParam, lParam));
    return TRUE;
}

void QtUi::SetTimer(HWND window, UINT id, UINT milliseconds) {
    QObject* target = ObjectOf(window);
    if (!target)
        return;
    // A reference into the map: a new key starts as null and is filled in below. An existing timer
    // is restarted with the new interval, so one window and id never have two.
    QTimer*& timer = m_timers[{target, id}];
    if (!timer) {
        timer = new QTimer;
        QPointer<QObject> guard(target);
        QObject::connect(timer, &QTimer::timeout, timer, [guard, id] {
            if (guard)
                SendWindowMessage(guard, WM_TIMER, id, 0);
        });
        // The window is already being destroyed when this runs, so its pointer serves only as a
        // key to find its timers.
        QObject::connect(target, &QObject::destroyed, this,
                         [this, target] { ForgetWindow(target); });
    }
    timer->start(static_cast<int>(milliseconds));
}

void QtUi::KillTimer(HWND window, UINT id) {
    // An unknown window or id is ignored; SetTimer stores no null window, so a null one finds
    // nothing.
    auto it = m_timers.find({ObjectOf(window), id});
    if (it == m_timers.end())
        return;
    delete it->second;
    m_timers.erase(it);
}

void QtUi::ForgetWindow(QObject* window) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->first.first == window) {
            delete it->second;
            // erase returns the next element, since the erased iterator can no longer be advanced.
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

// Handles the events now pending and returns, so window handlers may run inside this call.
void QtUi::PumpMessages() {
    QCoreApplication::processEvents();
}
