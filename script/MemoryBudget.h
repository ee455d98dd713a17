#pragma once

// The memory a run's interpreter may hold. Past the budget an allocation
// fails, and Lua raises "not enough memory" where the script can catch it,
// instead of the kernel ending the whole program once memory runs out.

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "BlockPool.h"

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
    // size back exactly, so a small block needs no header to find its way
    // back to the pool.
    void* Realloc(void* ptr, std::size_t osize, std::size_t nsize) {
        if (nsize == 0) {
            Release(ptr, osize);
            used_ -= osize;
            return nullptr;
        }
        if (nsize > osize && nsize - osize > limit_ - used_ && !Grant(nsize - osize))
            return nullptr;
        void* p;
        if (ptr == nullptr) {
            p = Fresh(nsize);
        } else if (!pool_.Owns(ptr)) {
            p = std::realloc(ptr, nsize);
        } else if (TBlockPool::Fits(osize, nsize)) {
            p = ptr;
        } else if ((p = Fresh(nsize)) != nullptr) {
            std::memcpy(p, ptr, osize < nsize ? osize : nsize);
            pool_.Give(ptr, osize);
        }
        if (p != nullptr) used_ += nsize - osize;  // wraps correctly when shrinking
        return p;
    }

private:
    bool Grant(std::size_t more);

    void* Fresh(std::size_t size) {
        if (size <= TBlockPool::kLargest && pooling_)
            if (void* p = pool_.Take(size)) return p;
        return std::malloc(size);
    }

    void Release(void* ptr, std::size_t size) {
        if (pool_.Owns(ptr)) pool_.Give(ptr, size);
        else std::free(ptr);
    }

    std::size_t used_ = 0;  // never above limit_
    std::size_t limit_ = kFirstLook;
    bool taken_ = false;
    bool pooling_ = PoolAllowed();
    TBlockPool pool_;

    // Off under memcheck, which would otherwise see the pool as one block.
    static bool PoolAllowed();
};

// What this process may still allocate without starving the system: the
// memory the system has available (MemAvailable plus free swap), bounded by
// the cgroup's memory limit and by RLIMIT_AS and RLIMIT_DATA, less a reserve
// that keeps the window working.
std::size_t AvailableMemory();
