#pragma once

// The memory a run's interpreter may hold. Past the budget an allocation
// fails, and Lua raises "not enough memory" where the script can catch it,
// instead of the kernel ending the whole program once memory runs out.

#include <cstddef>
#include <cstdlib>

class TMemoryBudget {
public:
    // With no limit given, the budget is taken from the system the first
    // time the state grows past kFirstLook: most runs never get there, so
    // they read nothing from /proc.
    TMemoryBudget() = default;
    explicit TMemoryBudget(std::size_t limit) : limit_(limit), taken_(true) {}

    static constexpr std::size_t kFirstLook = std::size_t{16} << 20;

    // lua_Alloc's contract; shrinking never fails. New blocks go straight
    // to malloc: most of a run's allocations are new, and realloc would
    // only pass them on.
    void* Realloc(void* ptr, std::size_t osize, std::size_t nsize) {
        if (nsize == 0) {
            std::free(ptr);
            used_ -= osize;
            return nullptr;
        }
        if (nsize > osize && nsize - osize > limit_ - used_ && !Grant(nsize - osize))
            return nullptr;
        void* p = ptr == nullptr ? std::malloc(nsize) : std::realloc(ptr, nsize);
        if (p != nullptr) used_ += nsize - osize;  // wraps correctly when shrinking
        return p;
    }

private:
    bool Grant(std::size_t more);

    std::size_t used_ = 0;  // never above limit_
    std::size_t limit_ = kFirstLook;
    bool taken_ = false;
};

// What this process may still allocate without starving the system: the
// memory the system has available (MemAvailable plus free swap), bounded by
// the cgroup's memory limit and by RLIMIT_AS and RLIMIT_DATA, less a reserve
// that keeps the window working.
std::size_t AvailableMemory();
