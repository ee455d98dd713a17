#include "Worker.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

using Clock = std::chrono::steady_clock;

// A job that ends this soon is waited for without the event loop, which
// would cost more than the wait; nobody can tell so short a pause.
constexpr auto kQuickWait = std::chrono::milliseconds(20);
constexpr auto kBusyAfter = std::chrono::milliseconds(250);
constexpr auto kCloseGrace = std::chrono::milliseconds(500);

// As large as the main thread's, where jobs ran before: deep recursion
// fits as it did. With no limit set, the size most systems give it.
std::size_t StackSize() {
    constexpr std::size_t kDefault = std::size_t{8} << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kDefault;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (static_cast<std::size_t>(limit.rlim_cur) + page - 1) / page * page;
    return size < kDefault / 8 ? kDefault / 8 : size;
}

// How a job ended, as the GUI thread takes it.
struct TEnd {
    bool stopped = false;
    std::exception_ptr error;
    bool exiting = false;  // it called exit(status)
    int status = 0;
};

// The worker and the one job it runs, in the style of a mutex and two wait
// conditions. Made at the first job, never destroyed: a job that called
// exit() waits on it while the process ends.
class TWorkerThread {
public:
    // The worker, made now if need be; null if no thread could be had.
    static TWorkerThread* Get() {
        static TWorkerThread* const worker = Make();
        return worker;
    }
    // The worker if it was made; from any thread.
    static TWorkerThread* Existing() { return made_.load(); }

    bool OnWorker() const { return pthread_equal(pthread_self(), thread_) != 0; }

    void Start(const std::function<bool()>& job) {
        std::lock_guard lock(mutex_);
        job_ = &job;
        done_ = false;
        end_ = {};
        ready_.notify_one();
    }

    bool WaitFor(Clock::duration time) {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, time, [this] { return done_; });
    }

    // Runs `loop` until the job has ended. A loop told to quit by the
    // application (which would return at once from then on) leaves the
    // rest to a plain wait.
    void WaitIn(QEventLoop& loop) {
        std::unique_lock lock(mutex_);
        while (!done_) {
            loop_ = &loop;
            lock.unlock();
            const int code = loop.exec();
            lock.lock();
            loop_ = nullptr;
            if (code == -1) ended_.wait(lock, [this] { return done_; });
        }
    }

    TEnd Take() {
        std::lock_guard lock(mutex_);
        return std::move(end_);
    }

    [[noreturn]] void ExitFromJob(int status) {
        std::unique_lock lock(mutex_);
        end_.exiting = true;
        end_.status = status;
        Ended();
        for (;;) ended_.wait(lock);  // the GUI thread ends the process
    }

private:
    static TWorkerThread* Make() {
        auto* worker = new TWorkerThread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, StackSize());
        const bool started = pthread_create(&worker->thread_, &attr, Main, worker) == 0;
        pthread_attr_destroy(&attr);
        if (!started) {
            delete worker;
            return nullptr;
        }
        pthread_setname_np(worker->thread_, "worker");
        made_.store(worker);
        return worker;
    }

    static void* Main(void* self) {
        static_cast<TWorkerThread*>(self)->Loop();
        return nullptr;
    }

    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return job_ != nullptr; });
            const std::function<bool()>* job = job_;
            lock.unlock();
            TEnd end;
            try {
                end.stopped = (*job)();
            } catch (...) {
                end.error = std::current_exception();
            }
            lock.lock();
            end_ = std::move(end);
            Ended();
        }
    }

    // Under the lock.
    void Ended() {
        job_ = nullptr;
        done_ = true;
        ended_.notify_one();
        // Only posting is safe from here: the worker runs no Qt of its own.
        if (loop_ != nullptr) QCoreApplication::postEvent(loop_, new QEvent(QEvent::Quit));
    }

    static inline std::atomic<TWorkerThread*> made_{nullptr};
    pthread_t thread_{};
    std::mutex mutex_;
    std::condition_variable ready_, ended_;
    const std::function<bool()>* job_ = nullptr;
    bool done_ = true;
    TEnd end_;
    QEventLoop* loop_ = nullptr;
};

// Flushes what can be flushed without waiting for the worker, and ends.
[[noreturn]] void EndNow(int status) {
    for (FILE* stream : {stdout, stderr}) {
        if (ftrylockfile(stream) != 0) continue;  // the worker writes to it
        fflush_unlocked(stream);
        funlockfile(stream);
    }
    _exit(status);
}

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

// What sends an event like `event` again later to `receiver`, if it still
// is; empty for touch, tablet and gestures. The event is made as it is
// sent: a pointer event made earlier would share its point with the events
// Qt makes meanwhile.
using TLater = std::function<void()>;

template <class E, class... Args>
TLater Sending(QObject* receiver, const QInputEvent* event, Args... args) {
    return [=, to = QPointer<QObject>(receiver), time = event->timestamp()] {
        if (!to) return;
        E copy(args...);
        copy.setTimestamp(time);
        QCoreApplication::sendEvent(to, &copy);
    };
}

TLater Later(QObject* receiver, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        return Sending<QMouseEvent>(receiver, e, e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(),
                                    e->buttons(), e->modifiers(), e->pointingDevice());
    }
    case QEvent::Wheel: {
        const auto* e = static_cast<QWheelEvent*>(event);
        return Sending<QWheelEvent>(receiver, e, e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(),
                                    e->buttons(), e->modifiers(), e->phase(), e->inverted(), e->source(),
                                    e->pointingDevice());
    }
    case QEvent::Enter: {
        const auto* e = static_cast<QEnterEvent*>(event);
        return Sending<QEnterEvent>(receiver, e, e->position(), e->scenePosition(), e->globalPosition(), e->pointingDevice());
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* e = static_cast<QKeyEvent*>(event);
        return Sending<QKeyEvent>(receiver, e, e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                                  e->nativeModifiers(), e->text(), e->isAutoRepeat(), e->count(), e->device());
    }
    case QEvent::Leave:
    case QEvent::Close:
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

// The input held while a job runs and until it is handled, in the order it
// came, and what reaches the running job: one filter on the application,
// from the first job on.
class THeldInput : public QObject {
public:
    static THeldInput& Get() {
        static THeldInput* const held = new THeldInput;  // lives as long as the process
        return *held;
    }

    bool Holding() const { return stop_ != nullptr || (Pending() && !replaying_); }

    void Defer(std::function<void()> call) {
        if (!Holding()) return call();
        items_.push_back(std::move(call));
    }

    bool Running() const { return stop_ != nullptr; }

    // Around a job.
    void Begin(void (*stop)()) { stop_ = stop; }
    void End(bool stopped) {
        stop_ = nullptr;
        grace_.stop();
        const QPointer<QWindow> closing = std::exchange(closing_, nullptr);
        if (stopped || closing) {
            // What the window system has sent until now comes in with a
            // round trip, and goes with what was held: order decides, not
            // clocks.
            dropping_ = true;
            QGuiApplication::sync();
            dropping_ = false;
            items_.clear();
        } else if (!items_.empty() && !replaying_) {
            QMetaObject::invokeMethod(this, &THeldInput::Replay, Qt::QueuedConnection);
        }
        if (closing) QMetaObject::invokeMethod(closing, [closing] { closing->close(); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (dropping_) return IsInput(receiver, event);
        if (stop_ != nullptr) {
            if (IsClose(receiver, event)) {
                closing_ = static_cast<QWindow*>(receiver);
                if (!grace_.isActive()) grace_.start();
                stop_();
                event->ignore();
                return true;
            }
            if (IsEscape(receiver, event)) {
                stop_();
                return true;
            }
            // A drop wants its answer now: it is refused.
            if (IsDrop(receiver, event)) {
                event->ignore();
                return true;
            }
            // The key's shortcut waits with the key: a held key sent again
            // is offered to the shortcuts first.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
        } else if (!Pending() || replaying_) {
            return false;
        }
        if (!IsInput(receiver, event) && !IsClose(receiver, event)) return false;
        TLater later = Later(receiver, event);
        if (!later) {  // Qt makes mouse events of what nobody accepts, and they wait
            event->ignore();
            return true;
        }
        items_.push_back(std::move(later));
        event->accept();
        return true;
    }

private:
    THeldInput() {
        grace_.setSingleShot(true);
        grace_.setInterval(kCloseGrace);
        // A job deaf to the stop (a long call into the system) ends with the process.
        connect(&grace_, &QTimer::timeout, [] { EndNow(0); });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool Pending() const { return !items_.empty(); }

    // Hands the held input on, as if it came now. A job it starts holds
    // what comes meanwhile behind the rest; one that is stopped drops all.
    void Replay() {
        if (stop_ != nullptr || replaying_) return;  // the job's end, or the replay under way, goes on
        replaying_ = true;
        while (!items_.empty()) {
            const TLater later = std::move(items_.front());
            items_.pop_front();
            later();
        }
        replaying_ = false;
    }

    void (*stop_)() = nullptr;  // the running job's
    std::deque<TLater> items_;
    bool replaying_ = false;
    bool dropping_ = false;
    QPointer<QWindow> closing_;
    QTimer grace_;
};

}  // namespace

void TWorker::Run(const std::function<bool()>& job, void (*stop)()) {
    TWorkerThread* worker = TWorkerThread::Get();
    THeldInput& held = THeldInput::Get();
    if (worker == nullptr || held.Running()) {
        job();  // no thread to be had, or it is busy: the job runs here
        return;
    }
    const Clock::time_point start = Clock::now();
    worker->Start(job);
    held.Begin(stop);
    bool busy = false;
    if (!worker->WaitFor(kQuickWait)) {
        QTimer pointer;
        pointer.setSingleShot(true);
        QObject::connect(&pointer, &QTimer::timeout, [&busy] {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            busy = true;
        });
        const auto left = start + kBusyAfter - Clock::now();
        pointer.start(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), {}));
        QEventLoop loop;
        worker->WaitIn(loop);
    }
    TEnd end = worker->Take();
    if (end.exiting) std::exit(end.status);
    if (busy) QGuiApplication::restoreOverrideCursor();
    held.End(end.stopped);
    if (end.error) std::rethrow_exception(end.error);
}

bool TWorker::Holding() { return THeldInput::Get().Holding(); }

void TWorker::Defer(std::function<void()> call) { THeldInput::Get().Defer(std::move(call)); }

// Every exit() in the program's link comes here (vcl/CMakeLists.txt): on
// the worker, the GUI thread, which is waiting for the job, ends the
// process, so that no thread of ours is inside Qt or the job meanwhile.
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (TWorkerThread* worker = TWorkerThread::Existing(); worker != nullptr && worker->OnWorker())
        worker->ExitFromJob(status);
    __real_exit(status);
}
