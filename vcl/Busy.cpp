#include "Busy.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QWidget>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// X11, at the end of the file: Xlib's macros clash with Qt's names.
void* X11Display();
bool X11ShowBusy(void* display, unsigned long* cursor, WId window);

using Clock = std::chrono::steady_clock;

// The thread that shows the busy pointer once a handler has run
// kBusyAfterMs. Between handlers it looks every kPoll for a while, so that
// presses in a row need no wake-up, which would cost more than half a
// press; then it sleeps until the next one wakes it. Never destroyed: it
// sleeps on while the process ends.
class TWatcher {
public:
    static TWatcher& Get() {
        static TWatcher* watcher = new TWatcher;
        return *watcher;
    }

    void Begin(WId window) {
        std::unique_lock lock(mutex_);
        ++handler_;
        running_ = true;
        window_ = window;
        start_ = Clock::now();
        if (!asleep_) return;
        lock.unlock();
        wake_.notify_one();
    }

    // Whether the busy pointer was shown. Waits while the watcher shows it,
    // so that what the caller sends next comes after.
    bool End() {
        std::lock_guard lock(mutex_);
        running_ = false;
        last_ = Clock::now();
        return std::exchange(shown_, false);
    }

private:
    static constexpr auto kBusyAfter = std::chrono::milliseconds(kBusyAfterMs);
    static constexpr auto kPoll = std::chrono::milliseconds(100);
    static constexpr auto kStayAwake = std::chrono::seconds(2);

    TWatcher() : display_(X11Display()) {
        // The program's signal handlers are not for this thread to run: it
        // starts with every signal blocked.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        std::thread([this] { Watch(); }).detach();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void Watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (running_ && seen_ != handler_) {
                if (now >= start_ + kBusyAfter) {
                    seen_ = handler_;
                    shown_ = X11ShowBusy(display_, &cursor_, window_);
                } else {
                    wake_.wait_until(lock, start_ + kBusyAfter);
                }
            } else if (!running_ && now - last_ < kStayAwake) {
                wake_.wait_for(lock, kPoll);
            } else {
                asleep_ = true;
                wake_.wait(lock);
                asleep_ = false;
            }
        }
    }

    void* const display_;  // Qt's own X11 connection: what we send is ordered with Qt's
    unsigned long cursor_ = 0;  // the busy one, made on first use
    std::mutex mutex_;
    std::condition_variable wake_;
    unsigned long handler_ = 0;  // counts handlers begun
    unsigned long seen_ = 0;     // the last one the watcher acted on
    bool running_ = false;
    bool shown_ = false;
    bool asleep_ = false;
    WId window_ = 0;
    Clock::time_point start_;
    Clock::time_point last_;
};

// Drops every mouse button and key while it lives.
class TInputDiscarder : public QObject {
public:
    TInputDiscarder() { QCoreApplication::instance()->installEventFilter(this); }
    ~TInputDiscarder() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return false;
        }
    }
};

TBusyWatch* Current = nullptr;

}  // namespace

TBusyWatch::TBusyWatch(QWidget* window) : outer_(Current) {
    if (outer_ == nullptr) TWatcher::Get().Begin(window ? window->internalWinId() : 0);
    Current = this;
}

TBusyWatch::~TBusyWatch() {
    Current = outer_;
    if (outer_ != nullptr) {  // a handler inside a handler: the outer one goes on
        outer_->discard_ = outer_->discard_ || discard_;
        return;
    }
    if (TWatcher::Get().End()) {
        // Qt gives each window its own pointer back on the same connection,
        // after the busy one.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QGuiApplication::restoreOverrideCursor();
    }
    if (discard_) {
        // What the window system sent until now, fetched with a round trip,
        // is handled here without its mouse buttons and keys: the input made
        // while the handler ran comes before any made after it, whatever the
        // clocks say.
        const TInputDiscarder discarder;
        QGuiApplication::sync();
    }
}

void TBusyWatch::DiscardInput() {
    if (Current != nullptr) Current->discard_ = true;
}

#ifdef VCL_X11
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <dlfcn.h>

namespace {

void* X11Display() {
    // Qt called XInitThreads: any thread may use it.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Xlib's functions are looked up where Qt has loaded them, so that the
// program does not link Xlib itself, for nothing on Wayland. Kept loaded for
// the process's life: as the process exits Qt unloads what it loaded, and
// os.exit ends the process in a handler, while this thread may be inside.
void* X11Symbol(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NODELETE);
    return handle ? dlsym(handle, name) : nullptr;
}

template <class F>
F X11Function(const char* name) {
    return reinterpret_cast<F>(X11Symbol("libX11.so.6", name));
}

bool X11ShowBusy(void* display, unsigned long* cursor, WId window) {
    auto* x = static_cast<Display*>(display);
    if (x == nullptr || window == 0) return false;
    static const auto defineCursor = X11Function<decltype(&XDefineCursor)>("XDefineCursor");
    static const auto flush = X11Function<decltype(&XFlush)>("XFlush");
    if (defineCursor == nullptr || flush == nullptr) return false;
    if (*cursor == None) {
        // The cursor theme's, named, as Qt loads its own; else X's.
        using Load = Cursor (*)(Display*, const char*);
        if (auto load = reinterpret_cast<Load>(X11Symbol("libXcursor.so.1", "XcursorLibraryLoadCursor")))
            *cursor = load(x, "watch");
        if (*cursor == None) {
            if (auto fontCursor = X11Function<decltype(&XCreateFontCursor)>("XCreateFontCursor"))
                *cursor = fontCursor(x, XC_watch);
        }
        if (*cursor == None) return false;
    }
    defineCursor(x, window, *cursor);
    flush(x);
    return true;
}

}  // namespace
#else
namespace {
void* X11Display() { return nullptr; }
bool X11ShowBusy(void*, unsigned long*, WId) { return false; }
}  // namespace
#endif
