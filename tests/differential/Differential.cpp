#include "Differential.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

extern char** environ;

namespace differential {
namespace {

constexpr int kRuns = 2;  // RunScript's in one process: state that outlives a run shows
constexpr int kConfirmations = 3;  // runs of each side more before a difference counts
constexpr unsigned long kMaxFileBytes = 64 << 20;  // output and files the script writes
constexpr const char* kPrlimit = "/usr/bin/prlimit";
// The bare run under the sanitizers, before a difference counts: a bare run
// that ends normally only by chance (reading freed memory, a FILE* that is
// not one) is what the fixes are there to prevent. Slower, so given longer;
// ASan needs the address space, so single allocations are bounded instead,
// and leaks are not this check's business. The C library is not
// instrumented: a FILE that glibc goes on using after fclose freed it shows
// only once freed memory is overwritten.
constexpr int kSanitizedSlowdown = 3;
constexpr const char* kSanitizerOptions =
    "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=256:hard_rss_limit_mb=1024:"
    "max_free_fill_size=4096:free_fill_byte=190";

constexpr std::string_view kValues = "\n=> c2 ";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Emptied between runs; what a script made unremovable is moved aside.
void FreshDirectory(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (std::filesystem::exists(path, ec)) {
        static int aside = 0;
        std::filesystem::rename(path, path + "-left-" + std::to_string(++aside), ec);
    }
    if (mkdir(path.c_str(), 0700) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// os.tmpname makes /tmp/lua_XXXXXX and nothing removes it. The runners
// list each one they make (runner.h), and only those go: other tests make
// such files too, and may be using them. The script can write the list as
// well, hence the checks.
void RemoveTemporaryNames(const std::string& list) {
    std::ifstream in(list);
    for (std::string path; std::getline(in, path);) {
        struct stat st {};
        if (path.size() == 15 && path.compare(0, 9, "/tmp/lua_") == 0 && path.find('/', 9) == std::string::npos &&
            lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlink(path.c_str());
    }
    unlink(list.c_str());
}

// Addresses differ between any two processes.
std::string Normalised(std::string_view out) {
    std::string s;
    s.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        s += out[i];
        if (out[i] == '0' && i + 1 < out.size() && out[i + 1] == 'x') {
            s += 'x';
            ++i;
            while (i + 1 < out.size() && std::isxdigit(static_cast<unsigned char>(out[i + 1]))) ++i;
        }
    }
    return s;
}

std::size_t Count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Exited by itself with 0 after all its runs: not os.exit, a signal or a
// sanitizer.
bool EndedNormally(const TRun& r) {
    if (r.killed || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) return false;
    const std::size_t last = r.out.rfind(kValues);
    return Count(r.out, kValues) >= kRuns && last != std::string::npos &&
           r.out.find('\n', last + 1) == r.out.size() - 1;
}


std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Digits become '#' and chunk names "[string]", so that one kind of
// difference gives one signature whatever its values. The values of c2 and
// a stay: they are all that tells apart the kinds that print nothing.
std::string Masked(std::string_view line) {
    if (line.substr(0, kValues.size() - 1) == kValues.substr(1)) return std::string(line.substr(0, 160));
    std::string s;
    for (std::size_t i = 0; i < line.size() && s.size() < 160; ++i) {
        if (line.compare(i, 9, "[string \"") == 0) {
            const std::size_t end = line.find("\"]", i + 9);
            if (end != std::string_view::npos) {
                s += "[string]";
                i = end + 1;
                continue;
            }
        }
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
            if (s.empty() || s.back() != '#') s += '#';
        } else {
            s += line[i];
        }
    }
    return s;
}

std::string HowItEnded(const TRun& r) {
    std::ostringstream how;
    if (r.killed) how << "ran past its time";
    else if (WIFSIGNALED(r.status)) how << "killed by signal " << WTERMSIG(r.status);
    else if (WEXITSTATUS(r.status) != 0) how << "exit status " << WEXITSTATUS(r.status);
    else how << "ended without printing the values of every run";
    // A sanitizer names what it found on its summary line.
    const std::size_t summary = r.err.find("SUMMARY: ");
    if (summary != std::string::npos)
        how << ": " << r.err.substr(summary, r.err.find('\n', summary) - summary);
    return how.str();
}

// Index of the first line that differs.
std::size_t FirstDifference(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

std::string Signature(const TComparison& c) {
    if (!EndedNormally(c.fixed)) return "fixed run " + Masked(HowItEnded(c.fixed));
    const std::string bare = Normalised(c.bare.out), fixed = Normalised(c.fixed.out);
    const auto a = Lines(bare), b = Lines(fixed);
    const std::size_t i = FirstDifference(a, b);
    // A line one side has more (a frame in a traceback) is the difference
    // whatever follows it.
    if (i + 1 < b.size() && i < a.size() && b[i + 1] == a[i]) return "fixed has more: " + Masked(b[i]);
    if (i + 1 < a.size() && i < b.size() && a[i + 1] == b[i]) return "bare has more: " + Masked(a[i]);
    return "bare: " + (i < a.size() ? Masked(a[i]) : "(end)") +
           "\nfixed: " + (i < b.size() ? Masked(b[i]) : "(end)");
}

// The lines of the known list that start with `kind`, as patterns.
std::vector<std::regex> KnownPatterns(std::string_view text, std::string_view kind) {
    std::vector<std::regex> patterns;
    for (std::string_view line : Lines(text)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.substr(0, kind.size()) == kind) {
            line.remove_prefix(kind.size());
            patterns.emplace_back(std::string(line.substr(line.find_first_not_of(' '))));
        } else if (line.substr(0, 7) != "script:" && line.substr(0, 11) != "difference:") {
            std::fprintf(stderr, "differential: a known deviation of no kind: %.*s\n",
                         static_cast<int>(line.size()), line.data());
            std::abort();
        }
    }
    return patterns;
}

bool Matches(const std::string& text, const std::vector<std::regex>& patterns) {
    for (const std::regex& pattern : patterns)
        if (std::regex_search(text, pattern)) return true;
    return false;
}

}  // namespace

TRunners RunnersBeside() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) std::abort();
    const std::string path(exe, static_cast<std::size_t>(n));
    const std::string prefix = path.substr(0, path.rfind('/')) + "/differential_fuzzer";
    return {prefix + "-bare", prefix + "-fixed", prefix + "-bare-asan"};
}

std::string Hash(std::string_view text) {
    std::uint64_t h = 1469598103934665603u;  // FNV-1a
    for (const unsigned char c : text) h = (h ^ c) * 1099511628211u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
    return hex;
}

TDifferential::TDifferential(TRunners runners, TLimits limits, std::string_view known)
    : runners_(std::move(runners)), limits_(limits),
      knownScripts_(KnownPatterns(known, "script:")), knownDifferences_(KnownPatterns(known, "difference:")) {
    for (const std::string& runner : {runners_.bare, runners_.fixed, runners_.sanitizedBare})
        if (!runner.empty() && access(runner.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "differential: no runner %s\n", runner.c_str());
            std::abort();
        }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/luaform-differential-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    base_ = pattern;
    bool asan = false;
    for (char** e = environ; *e != nullptr; ++e) {
        envp_.push_back(*e);
        std::string var = *e;
        if (var.rfind("ASAN_OPTIONS=", 0) == 0) {
            var += std::string(":") + kSanitizerOptions;
            asan = true;
        }
        sanitizedEnv_.push_back(var);
    }
    if (!asan) sanitizedEnv_.push_back(std::string("ASAN_OPTIONS=") + kSanitizerOptions);
    envp_.push_back(nullptr);
    for (std::string& var : sanitizedEnv_) sanitizedEnvp_.push_back(var.data());
    sanitizedEnvp_.push_back(nullptr);
}

TDifferential::~TDifferential() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
}

TRun TDifferential::Run(const std::string& program, bool sanitized) {
    const std::string script = base_ + "/script.lua", cwd = base_ + "/run";
    const std::string outPath = base_ + "/out", errPath = base_ + "/err", tmpnames = base_ + "/tmpnames";
    FreshDirectory(cwd);
    // prlimit sets the limits, since posix_spawn cannot; spawning, unlike
    // fork, does not copy the fuzzer's large address space.
    const int killMilliseconds = limits_.killMilliseconds * (sanitized ? kSanitizedSlowdown : 1);
    const std::string as = "--as=" + (sanitized || limits_.addressSpace == 0
                                          ? std::string("unlimited")
                                          : std::to_string(limits_.addressSpace));
    const std::string fsize = "--fsize=" + std::to_string(kMaxFileBytes);
    const std::string cpu = "--cpu=" + std::to_string(killMilliseconds / 1000 + 1);
    const std::string runs = std::to_string(kRuns);
    const char* argv[] = {kPrlimit, as.c_str(), fsize.c_str(), cpu.c_str(), "--", program.c_str(),
                          "-n", runs.c_str(), "-t", tmpnames.c_str(), script.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, killed with what it starts
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kPrlimit, &actions, &attr, const_cast<char* const*>(argv),
                                    (sanitized ? sanitizedEnvp_ : envp_).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        std::fprintf(stderr, "differential: cannot start %s: %s\n", kPrlimit, std::strerror(spawned));
        std::abort();
    }

    TRun r;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // glibc's header lacks C linkage
    if (fd < 0) {
        std::perror("pidfd_open");
        std::abort();
    }
    pollfd ready{fd, POLLIN, 0};
    int polled;
    while ((polled = poll(&ready, 1, killMilliseconds)) < 0 && errno == EINTR) {}
    r.killed = polled == 0;
    kill(-pid, SIGKILL);  // the run, if still going, and anything it left running
    rusage usage{};
    while (wait4(pid, &r.status, 0, &usage) < 0 && errno == EINTR) {}
    close(fd);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssMiB = usage.ru_maxrss / 1024;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    RemoveTemporaryNames(tmpnames);
    return r;
}

TComparison TDifferential::Compare(std::string_view script) {
    TComparison c;
    const std::string text(script.substr(0, script.find('\0')));  // as RunScript reads it
    if (Matches(text, knownScripts_)) {
        c.verdict = TVerdict::Known;
        return c;
    }
    WriteFile(base_ + "/script.lua", text);
    const auto ended = [this](const TRun& r) {
        return EndedNormally(r) || (limits_.exitEnds && !r.killed && WIFEXITED(r.status) &&
                                    WEXITSTATUS(r.status) == 0);
    };
    const auto withinBudget = [this, &ended](const TRun& r) {
        return ended(r) && r.seconds <= limits_.budgetSeconds && r.maxRssMiB <= limits_.budgetMiB;
    };
    c.bare = Run(runners_.bare);
    if (!withinBudget(c.bare)) {
        c.verdict = TVerdict::OutsideBudget;
        return c;
    }
    c.fixed = Run(runners_.fixed);
    const std::string bare = Normalised(c.bare.out);
    if (ended(c.fixed) && Normalised(c.fixed.out) == bare) return c;

    // More looks: is it the fixes, or does either side not repeat itself
    // (clocks, temporary names, the order of tables keyed by objects, which
    // follows addresses, a machine too busy for the limits)? Three more
    // runs of each side make a chance agreement of two orders unlikely.
    const std::string fixed = Normalised(c.fixed.out);
    for (int look = 0; look < kConfirmations; ++look) {
        const TRun b = Run(runners_.bare), m = Run(runners_.fixed);
        const bool fixedRepeats = ended(m) == ended(c.fixed) && (!ended(m) || Normalised(m.out) == fixed);
        if (!withinBudget(b) || Normalised(b.out) != bare || !fixedRepeats) {
            c.verdict = TVerdict::Nondeterministic;
            return c;
        }
    }
    c.signature = Signature(c);
    if (Matches(c.signature, knownDifferences_)) {
        c.verdict = TVerdict::Known;
        return c;
    }
    c.verdict = runners_.sanitizedBare.empty() || EndedNormally(Run(runners_.sanitizedBare, true))
                    ? TVerdict::Differs
                    : TVerdict::BareFaults;
    return c;
}

std::string Report(const TComparison& c) {
    constexpr std::size_t kBefore = 5, kShown = 40;
    const std::string bare = Normalised(c.bare.out), fixed = Normalised(c.fixed.out);
    const auto a = Lines(bare), b = Lines(fixed);
    const std::size_t first = FirstDifference(a, b);
    const std::size_t from = first > kBefore ? first - kBefore : 0;
    std::ostringstream report;
    report << "difference: " << c.signature << "\n";
    const auto side = [&](const char* name, const std::vector<std::string_view>& lines) {
        report << "--- " << name << " (" << lines.size() << " lines; from line " << from + 1 << ")\n";
        for (std::size_t i = from; i < lines.size() && i < from + kShown; ++i)
            report << (i == first ? "> " : "  ") << lines[i].substr(0, 300) << "\n";
    };
    side("bare", a);
    side("RunScript", b);
    if (!EndedNormally(c.fixed)) {
        report << "--- RunScript " << HowItEnded(c.fixed) << "; its stderr:\n"
               << c.fixed.err.substr(0, 4000) << "\n";
    }
    return report.str();
}

}  // namespace differential
