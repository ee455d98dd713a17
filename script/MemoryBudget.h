#pragma once

// The memory a run's interpreter may hold. Past the budget an allocation
// fails, and Lua raises "not enough memory" where the script can catch it,
// instead of the kernel ending the whole program once memory runs out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class TMemoryBudget {
public:
    // With no limit given, the budget is taken from the system the first
    // time the state grows past kFirstLook: most runs never get there, so
    // they read nothing from /proc.
    TMemoryBudget() = default;
    explicit TMemoryBudget(std::size_t limit) : limit_(limit), taken_(true) {}
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    static constexpr std::size_t kFirstLook = std::size_t{16} << 20;

    // lua_Alloc's contract; shrinking never fails. Lua gives each block's
    // size back exactly, so the count needs no header. It runs a thousand
    // times a run: counted before the call and taken back if that fails,
    // with the look at the system out of line, so it stays a few
    // instructions more than the library's own.
    void* Realloc(void* ptr, std::size_t osize, std::size_t nsize) {
        const std::size_t more = nsize - osize;  // wraps when shrinking
        if (nsize > osize && more > limit_ - used_) [[unlikely]]
            return Granted(ptr, osize, nsize);
        used_ += more;
        if (nsize == 0) {
            std::free(ptr);
            return nullptr;
        }
        void* p = std::realloc(ptr, nsize);
        if (p == nullptr) [[unlikely]]
            used_ -= more;
        return p;
    }

private:
    // Past the budget: the block if the system can spare it.
    void* Granted(void* ptr, std::size_t osize, std::size_t nsize);

    std::size_t used_ = 0;  // never above limit_
    std::size_t limit_ = kFirstLook;
    bool taken_ = false;
};

// What this process may still allocate without starving the system: the
// memory the system has available (MemAvailable plus free swap), bounded by
// the cgroup's memory limit and by RLIMIT_AS and RLIMIT_DATA, less a reserve
// that keeps the window and the rest of the system working.
std::size_t AvailableMemory();

// Where AvailableMemory looks, so that each case can be given as files.
struct TMemorySources {
    // Stands for "/": /proc/meminfo, /proc/self/{cgroup,mountinfo,statm} and
    // the cgroup mounts are read beneath it. Empty for the system's own.
    std::string root;
    // RLIMIT_AS and RLIMIT_DATA in bytes; SIZE_MAX for none.
    std::size_t addressSpaceLimit = SIZE_MAX;
    std::size_t dataLimit = SIZE_MAX;
};
std::size_t AvailableMemory(const TMemorySources& sources);
