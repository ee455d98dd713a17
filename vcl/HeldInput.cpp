#include "HeldInput.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The user's input to the window, as the window system sends it: to a
// window, not yet to the widget under the pointer or with the focus. What
// an input method commits goes to the focus object.
bool IsInput(QObject* receiver, QEvent* event) {
    switch (event->type()) {
    case QEvent::InputMethod:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::Leave:
        return receiver->isWindowType();
    default:
        return false;
    }
}

bool IsClose(QObject* receiver, QEvent* event) {
    return event->type() == QEvent::Close && receiver->isWindowType();
}

bool IsDrop(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    return (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) &&
           receiver->isWindowType();
}

bool IsEscape(QObject* receiver, QEvent* event) {
    return event->type() == QEvent::KeyPress && receiver->isWindowType() &&
           static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

// The platform's input method sees each key before it reaches a window,
// but passes it by when the focus takes no input method, as the button
// has it during a job. Such a key is offered to it when handed on, as if
// typed then (TakenByInputMethod, in THeld).
QPlatformInputContext* InputMethod() { return QGuiApplicationPrivate::platformIntegration()->inputContext(); }

bool PassedBy() {
    QPlatformInputContext* im = InputMethod();
    return im && !im->inputMethodAccepted();
}

bool TakenByInputMethod(const QInputEvent& key);

// What sends an event like `event` again later to `receiver`, if it still
// is; empty for touch, tablet and gestures. The event is made as it is
// sent: a pointer event made earlier would share its point with the events
// Qt makes meanwhile. With `offer`, the input method may take it first.
using TSend = std::function<void()>;

template <class E, class... Args>
TSend Sending(QObject* receiver, const QInputEvent* event, bool offer, Args... args) {
    return [=, to = QPointer<QObject>(receiver), time = event->timestamp()] {
        if (!to) return;
        E copy(args...);
        copy.setTimestamp(time);
        if (offer && TakenByInputMethod(copy)) return;
        QCoreApplication::sendEvent(to, &copy);
    };
}

TSend Later(QObject* receiver, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        return Sending<QMouseEvent>(receiver, e, false, e->type(), e->position(), e->scenePosition(), e->globalPosition(),
                                    e->button(), e->buttons(), e->modifiers(), e->pointingDevice());
    }
    case QEvent::Wheel: {
        const auto* e = static_cast<QWheelEvent*>(event);
        return Sending<QWheelEvent>(receiver, e, false, e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(),
                                    e->buttons(), e->modifiers(), e->phase(), e->inverted(), e->source(),
                                    e->pointingDevice());
    }
    case QEvent::Enter: {
        const auto* e = static_cast<QEnterEvent*>(event);
        return Sending<QEnterEvent>(receiver, e, false, e->position(), e->scenePosition(), e->globalPosition(),
                                    e->pointingDevice());
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* e = static_cast<QKeyEvent*>(event);
        return Sending<QKeyEvent>(receiver, e, PassedBy(), e->type(), e->key(), e->modifiers(), e->nativeScanCode(),
                                  e->nativeVirtualKey(), e->nativeModifiers(), e->text(), e->isAutoRepeat(),
                                  e->count(), e->device());
    }
    case QEvent::Leave:
    case QEvent::InputMethod:
    case QEvent::ContextMenu: {  // no points of their own
        std::shared_ptr<QEvent> copy(event->clone());
        return [copy, to = QPointer<QObject>(receiver)] {
            if (to) QCoreApplication::sendEvent(to, copy.get());
        };
    }
    default:
        return {};
    }
}

// A key as the input method passes it back (Fcitx drops its time).
using TNativeKey = std::tuple<QEvent::Type, quint32, quint32, quint32>;
TNativeKey Native(const QKeyEvent& key) {
    return {key.type(), key.nativeScanCode(), key.nativeVirtualKey(), key.nativeModifiers()};
}

// A held item: input to hand on, or a deferred press.
struct TItem {
    TSend send;
    const QObject* receiver = nullptr;  // of a held mouse move, which the next one replaces
    Qt::MouseButtons buttons = {};
};

class THeld : public QObject {
public:
    enum class TState { Idle, Holding, HandingOn };

    static THeld& Get() {
        static THeld* const held = new THeld;  // lives as long as the application
        return *held;
    }

    TState State() const { return state_; }
    // Whether something made now waits behind what is held.
    bool Waits() const {
        return state_ == TState::Holding || (state_ == TState::HandingOn && !handing_ && !items_.empty());
    }
    unsigned Drops() const { return drops_; }

    void Begin(THeldInput::TStop stop) {
        stop_ = std::move(stop);
        state_ = TState::Holding;
    }

    void End(bool stopped) {
        stop_ = {};
        if (stopped) {
            items_.clear();
            ++drops_;
            state_ = TState::Idle;
        } else if (!items_.empty()) {
            state_ = TState::HandingOn;
            QMetaObject::invokeMethod(this, &THeld::HandOn, Qt::QueuedConnection);
        } else {
            state_ = TState::Idle;
        }
    }

    void Pause() { ++pauses_; }
    void Resume() {
        if (pauses_ > 0 && --pauses_ == 0) Continue();
    }

    // IBus and Fcitx answer a key over D-Bus: one they pass back comes
    // again from the window system and goes on at once.
    bool TakenByInputMethod(const QKeyEvent& key) {
        QPlatformInputContext* im = InputMethod();
        if (!im || !im->filterEvent(&key)) return false;
        answers_.push_back(Native(key));
        return true;
    }

    void Push(TItem item) {
        // Moves are coalesced: only where the pointer went matters.
        if (item.receiver != nullptr && !items_.empty() && items_.back().receiver == item.receiver &&
            items_.back().buttons == item.buttons) {
            items_.back() = std::move(item);
            return;
        }
        items_.push_back(std::move(item));
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (state_ == TState::Idle || handing_ || IsAnswer(receiver, event)) return false;
        // While handing on, what the input method sends answers keys handed on.
        if (state_ == TState::HandingOn && event->type() == QEvent::InputMethod) return false;
        if (state_ == TState::Holding) {
            if (IsClose(receiver, event)) {
                event->ignore();
                if (stop_.close) stop_.close(static_cast<QWindow*>(receiver));
                return true;
            }
            if (IsEscape(receiver, event)) {
                if (stop_.escape) stop_.escape();
                return true;
            }
            if (IsDrop(receiver, event)) {
                event->ignore();
                return true;
            }
            // The key's shortcut waits with the key: a held key handed on
            // is offered to the shortcuts first.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
        }
        if (!IsInput(receiver, event)) return false;
        TSend send = Later(receiver, event);
        if (!send) {  // Qt makes mouse events of what nobody accepts, and they wait
            event->ignore();
            return true;
        }
        const bool move = event->type() == QEvent::MouseMove;
        Push({std::move(send), move ? receiver : nullptr,
              move ? static_cast<QMouseEvent*>(event)->buttons() : Qt::MouseButtons{}});
        event->accept();
        return true;
    }

private:
    THeld() { QCoreApplication::instance()->installEventFilter(this); }

    // Hands the held items on, in order, until one starts a job, which
    // holds the rest behind what it holds, or the input method is at work.
    void HandOn() {
        while (state_ == TState::HandingOn && !items_.empty() && !Waiting()) {
            const TSend send = std::move(items_.front().send);
            items_.pop_front();
            handing_ = true;
            send();
            handing_ = false;
        }
        if (state_ == TState::HandingOn && items_.empty()) state_ = TState::Idle;
    }

    void Continue() {
        if (state_ == TState::HandingOn) QMetaObject::invokeMethod(this, &THeld::HandOn, Qt::QueuedConnection);
    }

    // Whether the next item waits: for a Resume, for the input method's
    // answer to a key (its calls go when answered), or for a key it passed
    // back to come from the window system's queue.
    bool Waiting() {
        if (pauses_ > 0) return true;
        if (answers_.empty()) return false;
        QPlatformInputContext* im = InputMethod();
        const auto calls = im ? im->findChildren<QDBusPendingCallWatcher*>() : QList<QDBusPendingCallWatcher*>();
        for (QDBusPendingCallWatcher* call : calls)
            connect(call, &QObject::destroyed, this, &THeld::Continue, Qt::UniqueConnection);
        if (!calls.empty()) return true;
        if (QWindowSystemInterface::windowSystemEventsQueued() > 0) {
            Continue();
            return true;
        }
        answers_.clear();  // the rest were taken for good
        return false;
    }

    bool IsAnswer(QObject* receiver, QEvent* event) {
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !receiver->isWindowType())
            return false;
        const auto it = std::find(answers_.begin(), answers_.end(), Native(*static_cast<QKeyEvent*>(event)));
        if (it == answers_.end()) return false;
        answers_.erase(it);
        return true;
    }

    TState state_ = TState::Idle;
    THeldInput::TStop stop_;
    std::deque<TItem> items_;
    unsigned drops_ = 0;
    bool handing_ = false;  // an item's own events pass
    unsigned pauses_ = 0;
    std::vector<TNativeKey> answers_;  // keys the input method took, which it may pass back
};

bool TakenByInputMethod(const QInputEvent& key) { return THeld::Get().TakenByInputMethod(static_cast<const QKeyEvent&>(key)); }

}  // namespace

void THeldInput::Begin(TStop stop) { THeld::Get().Begin(std::move(stop)); }

void THeldInput::End(bool stopped) { THeld::Get().End(stopped); }

bool THeldInput::Holding() { return THeld::Get().State() != THeld::TState::Idle; }

void THeldInput::Pause() { THeld::Get().Pause(); }

void THeldInput::Resume() { THeld::Get().Resume(); }

unsigned THeldInput::Ticket() { return THeld::Get().Drops(); }

void THeldInput::Defer(unsigned ticket, std::function<void()> call) {
    THeld& held = THeld::Get();
    if (ticket != held.Drops()) return;  // asked for during a job that was stopped
    if (held.Waits()) held.Push({std::move(call), nullptr, {}});
    else call();
}
