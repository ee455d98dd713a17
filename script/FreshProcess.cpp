#include "FreshProcess.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The run on this OS thread; the wraps are called with nothing of ours.
thread_local TFreshProcess* current = nullptr;

struct TCategory {
    int category;
    const char* name;
};

// In the order of their values, as the C library writes a name that
// differs between categories ("LC_CTYPE=...;LC_NUMERIC=...;...").
constexpr TCategory kCategories[] = {
    {LC_CTYPE, "LC_CTYPE"},         {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},           {LC_COLLATE, "LC_COLLATE"},
    {LC_MONETARY, "LC_MONETARY"},   {LC_MESSAGES, "LC_MESSAGES"},
    {LC_PAPER, "LC_PAPER"},         {LC_NAME, "LC_NAME"},
    {LC_ADDRESS, "LC_ADDRESS"},     {LC_TELEPHONE, "LC_TELEPHONE"},
    {LC_MEASUREMENT, "LC_MEASUREMENT"}, {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
};

constexpr bool Ascending() {
    for (std::size_t i = 1; i < std::size(kCategories); ++i)
        if (kCategories[i - 1].category >= kCategories[i].category) return false;
    return true;
}
static_assert(Ascending(), "the categories in the C library's order");

// glibc's own: made once, never freed, and never allocated.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

extern "C" int __real_setvbuf(FILE* stream, char* buffer, int mode, std::size_t size);

namespace {

// As the C library sets a standard stream up: standard error unbuffered;
// the others line-buffered on a terminal and fully buffered elsewhere, in a
// buffer of the file's block size up to BUFSIZ (glibc's, at the first read
// or write).
void AsAtStart(FILE* stream, int fd) {
    if (fd == STDERR_FILENO) {
        __real_setvbuf(stream, nullptr, _IONBF, 0);
        return;
    }
    static char buffers[2][BUFSIZ];  // for the process's life: the stream keeps it
    struct stat st {};
    std::size_t size = BUFSIZ;
    if (fstat(fd, &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ) size = st.st_blksize;
    __real_setvbuf(stream, buffers[fd], isatty(fd) ? _IOLBF : _IOFBF, size);
}

}  // namespace

TFreshProcess::TFreshProcess() : locale_(CLocale()), previous_(uselocale(locale_)), outer_(current) {
    std::clearerr(stdin);
    std::clearerr(stdout);
    std::clearerr(stderr);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart_);
    current = this;
}

TFreshProcess::~TFreshProcess() {
    FILE* const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd)
        if (buffering_[fd]) AsAtStart(streams[fd], fd);
    uselocale(previous_);
    if (locale_ != CLocale()) freelocale(locale_);
    current = outer_;
}

// The C library's setlocale, on the run's locale.
char* TFreshProcess::SetLocale(int category, const char* name) {
    if (category < 0 || category > LC_IDENTIFICATION) {
        errno = EINVAL;
        return nullptr;
    }
    if (name != nullptr) {
        // A copy: the locale in use must stay whole if the name is refused.
        const locale_t copy = duplocale(locale_);
        if (copy == static_cast<locale_t>(0)) return nullptr;
        const locale_t made = newlocale(category == LC_ALL ? LC_ALL_MASK : 1 << category, name, copy);
        if (made == static_cast<locale_t>(0)) {
            freelocale(copy);
            return nullptr;
        }
        // glibc answers "C" or "POSIX" for every category with its own C
        // locale, and leaves the copy as it was.
        if (made == CLocale()) freelocale(copy);
        uselocale(made);
        if (locale_ != CLocale()) freelocale(locale_);
        locale_ = made;
    }
    return const_cast<char*>(Name(category));
}

const char* TFreshProcess::Name(int category) {
    if (category != LC_ALL) return nl_langinfo_l(_NL_LOCALE_NAME(category), locale_);
    const char* first = Name(kCategories[0].category);
    bool same = true;
    for (const TCategory& c : kCategories) same = same && std::strcmp(Name(c.category), first) == 0;
    if (same) return first;
    try {
        names_.clear();
        for (const TCategory& c : kCategories)
            names_.append(names_.empty() ? "" : ";").append(c.name).append("=").append(Name(c.category));
    } catch (const std::bad_alloc&) {
        return nullptr;  // as the C library answers when it has no memory for the name
    }
    return names_.c_str();
}

int TFreshProcess::Rand() {
    if (!seeded_) Seed(1);
    int32_t value = 0;
    random_r(&random_, &value);
    return value;
}

void TFreshProcess::Seed(unsigned int seed) {
    random_ = {};
    initstate_r(seed, reinterpret_cast<char*>(randomState_), sizeof randomState_, &random_);
    seeded_ = true;
}

clock_t TFreshProcess::Clock() const {
    timespec now {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return static_cast<clock_t>(-1);
    const long long ns = (now.tv_sec - cpuStart_.tv_sec) * 1000000000LL + (now.tv_nsec - cpuStart_.tv_nsec);
    return static_cast<clock_t>(ns / (1000000000LL / CLOCKS_PER_SEC));
}

void TFreshProcess::BufferingChanged(FILE* stream) {
    FILE* const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd)
        if (stream == streams[fd]) buffering_[fd] = true;
}

// The wraps: the run's own on a thread that runs one, else the C library's.
extern "C" {

char* __real_setlocale(int category, const char* name);
int __real_rand();
void __real_srand(unsigned int seed);
clock_t __real_clock();

char* __wrap_setlocale(int category, const char* name) {
    TFreshProcess* run = current;
    return run != nullptr ? run->SetLocale(category, name) : __real_setlocale(category, name);
}

int __wrap_rand() {
    TFreshProcess* run = current;
    return run != nullptr ? run->Rand() : __real_rand();
}

void __wrap_srand(unsigned int seed) {
    if (TFreshProcess* run = current) run->Seed(seed);
    else __real_srand(seed);
}

clock_t __wrap_clock() {
    TFreshProcess* run = current;
    return run != nullptr ? run->Clock() : __real_clock();
}

int __wrap_setvbuf(FILE* stream, char* buffer, int mode, std::size_t size) {
    if (TFreshProcess* run = current) run->BufferingChanged(stream);
    return __real_setvbuf(stream, buffer, mode, size);
}

}  // extern "C"
