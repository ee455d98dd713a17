#include "Runner.h"

#include "Classes.h"
#include "HeldInput.h"
#include "RunnerReport.h"
#include "StopRequest.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr auto kBusyAfter = 250ms;
constexpr auto kStopGrace = 500ms;

// SIGINT and the stop request reach the event loop through a pipe: a
// handler may do no more than write to it.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char byte = 0;
    (void)!write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Waits go on undisturbed (SA_RESTART): the event loop hears the signal.
void Catch(int signal, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, previous);
}

// Above the runner's own numbers, so that placing one cannot close another.
int Above(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kRunnerReportFd + 1);
    close(fd);
    return moved;
}

[[noreturn]] void Fail(const QString& what, int error) {
    throw Exception(("Cannot start the script runner " + what).toStdString() + ": " + std::strerror(error));
}

// The text, where the runner reads it at its own pace: a memory file, so
// that a long text never makes the window wait for the runner.
int TextFile(const String& text) {
    const int fd = memfd_create("luaform-script", MFD_CLOEXEC);
    if (fd < 0) Fail(QStringLiteral("(no memory file)"), errno);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            Fail(QStringLiteral("(no memory for the text)"), error);
        }
        done += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return Above(fd);
}

// Whether the program has the terminal's foreground: the runner then takes
// it for the run, so that it reads the terminal and gets its Ctrl-C as
// lua5.1 would.
bool HasTerminal() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void TakeBackTerminal() {
    // From the background, where the call would otherwise stop the program.
    sigset_t ttou, was;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &was);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// The one run there can be, from its start to its runner's end.
class TRun : public QObject {
public:
    static TRun& Get() {
        static TRun* const run = new TRun(QCoreApplication::instance());
        return *run;
    }

    bool Running() const { return pid_ > 0; }

    void Start(const String& text, std::function<void(const TScriptResult&)> done) {
        static const bool handled = HandleSignals();
        (void)handled;
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/" VCL_RUNNER_PATH);
        const int textFd = TextFile(text);
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            const int error = errno;
            close(textFd);
            Fail(path, error);
        }
        report[0] = Above(report[0]);
        report[1] = Above(report[1]);
        fcntl(report[0], F_SETFL, O_NONBLOCK);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, textFd, kRunnerTextFd);
        posix_spawn_file_actions_adddup2(&files, report[1], kRunnerReportFd);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // A group of its own, so that a stop reaches the commands it waits
        // for too, and the window nothing.
        const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK;
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        terminal_ = HasTerminal();
        if (terminal_) posix_spawn_file_actions_addtcsetpgrp_np(&files, STDIN_FILENO);
        posix_spawnattr_setflags(&attr, flags);
        const QByteArray file = QFile::encodeName(path);
        char name[] = "luaform-run";
        char* argv[] = {name, nullptr};
        pid_t pid = 0;
        const int error = posix_spawn(&pid, file.constData(), &files, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        close(textFd);
        close(report[1]);
        if (error != 0) {
            close(report[0]);
            terminal_ = false;
            Fail(path, error);
        }

        pid_ = pid;
        report_ = report[0];
        done_ = std::move(done);
        stopping_ = false;
        closing_ = nullptr;
        WatchEnd();
        THeldInput::Begin({[this] { Stop(); },
                           [this](QWindow* window) {
                               closing_ = window;
                               Stop();
                           }});
        Catch(SIGINT, &previousInt_);
        busy_.start(kBusyAfter);
    }

    // SIGINT to the runner and the commands it waits for; killed if still
    // there after the grace.
    void Stop() {
        if (!Running() || stopping_) return;
        stopping_ = true;
        kill(-pid_, SIGINT);
        grace_.start(kStopGrace);
    }

private:
    explicit TRun(QObject* parent) : QObject(parent) {
        busy_.setSingleShot(true);
        connect(&busy_, &QTimer::timeout, this, [this] {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            busyShown_ = true;
        });
        grace_.setSingleShot(true);
        connect(&grace_, &QTimer::timeout, this, [this] {
            if (Running()) kill(-pid_, SIGKILL);
        });
        // The program never ends with a runner of its own still there.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TRun::KillNow);
    }

    ~TRun() override { KillNow(); }

    bool HandleSignals() {
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[64];
            while (read(signalPipe[0], bytes, sizeof bytes) > 0) {}
            Stop();
        });
        // For the program's life: a request that finds no run does nothing.
        Catch(kStopSignal, nullptr);
        return true;
    }

    // The runner's end, as the kernel tells it through a descriptor of the
    // process; where there is none (a kernel before 5.3), by polling.
    void WatchEnd() {
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd_ >= 0) {
            fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
            ended_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
            // Once, however long the descriptor stays readable.
            connect(ended_.get(), &QSocketNotifier::activated, ended_.get(), [notifier = ended_.get()] {
                notifier->setEnabled(false);
            });
            connect(ended_.get(), &QSocketNotifier::activated, this, &TRun::Ended);
        } else {
            poll_ = std::make_unique<QTimer>();
            connect(poll_.get(), &QTimer::timeout, this, [this] {
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == pid_)
                    Ended();
            });
            poll_->start(10);
        }
    }

    // The report, if the runner wrote it whole.
    bool ReadReport(TRunnerReport& report) {
        ssize_t n;
        while ((n = read(report_, &report, sizeof report)) < 0 && errno == EINTR) {}
        return n == static_cast<ssize_t>(sizeof report);
    }

    // Everything the run holds, given back; the runner reaped.
    void Release() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = 0;
        // Called from their own signals: they go once those have returned.
        if (ended_) ended_.release()->deleteLater();
        if (poll_) {
            poll_->stop();
            poll_.release()->deleteLater();
        }
        if (pidfd_ >= 0) close(pidfd_);
        pidfd_ = -1;
        close(report_);
        report_ = -1;
        busy_.stop();
        grace_.stop();
        sigaction(SIGINT, &previousInt_, nullptr);
        if (terminal_) TakeBackTerminal();
        terminal_ = false;
        if (busyShown_) QGuiApplication::restoreOverrideCursor();
        busyShown_ = false;
    }

    void Ended() {
        TRunnerReport report;
        const bool reported = ReadReport(report);
        Release();
        const bool stopped = stopping_ || (reported && report.stopped != 0);
        const QPointer<QWindow> closing = std::exchange(closing_, nullptr);
        const auto done = std::exchange(done_, {});
        THeldInput::End(stopped || !closing.isNull());
        if (reported && report.kind == TRunnerReport::kExit) {
            // The program ends with the script's status, through the
            // application's own end.
            ExitCode = report.status;
            QCoreApplication::exit(report.status);
            return;
        }
        const TScriptResult result = reported ? report.result : TScriptResult{};
        try {
            done(result);
        } catch (...) {  // no exception may unwind through Qt's dispatch
            if (!ApplicationHandleException) std::terminate();
            ApplicationHandleException(nullptr);
        }
        if (closing) QMetaObject::invokeMethod(closing, [closing] { closing->close(); }, Qt::QueuedConnection);
    }

    void KillNow() {
        if (!Running()) return;
        kill(-pid_, SIGKILL);
        Release();
        THeldInput::End(true);
    }

    pid_t pid_ = 0;
    int pidfd_ = -1;
    int report_ = -1;
    std::function<void(const TScriptResult&)> done_;
    bool stopping_ = false;
    bool terminal_ = false;
    bool busyShown_ = false;
    QPointer<QWindow> closing_;
    struct sigaction previousInt_ {};
    std::unique_ptr<QSocketNotifier> ended_;
    std::unique_ptr<QTimer> poll_;
    QTimer busy_, grace_;
};

}  // namespace

void TRunner::Run(const String& text, std::function<void(const TScriptResult&)> done) {
    TRun& run = TRun::Get();
    if (run.Running()) {
        THeldInput::Defer(THeldInput::Ticket(), [text, done = std::move(done)] { Run(text, done); });
        return;
    }
    run.Start(text, std::move(done));
}

bool TRunner::Running() { return TRun::Get().Running(); }
