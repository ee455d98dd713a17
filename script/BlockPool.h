#pragma once

// Small blocks for one run's interpreter, carved from a buffer inside the
// run itself. Most of what a state holds is small and short-lived; taking
// it from here instead of malloc, and giving it back to a free list,
// leaves the whole run cheaper than the library's own allocator. Past the
// buffer, blocks come from malloc as before.
//
// Sanitizers and memcheck watch each malloc'd block for use after free;
// inside the buffer they would see one object, so under them the pool is
// off and every block comes from malloc.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define LUAFORM_NO_BLOCK_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUAFORM_NO_BLOCK_POOL 1
#endif
#endif

class TBlockPool {
public:
    static constexpr std::size_t kLargest = 256;  // bytes; larger blocks go to malloc

    TBlockPool() = default;  // the buffer is not cleared: blocks are written before read
    TBlockPool(const TBlockPool&) = delete;
    TBlockPool& operator=(const TBlockPool&) = delete;

    bool Owns(const void* p) const {
        const auto* b = static_cast<const unsigned char*>(p);
        return b >= buffer_ && b < buffer_ + kSize;
    }

    // A block of `size` bytes (1 to kLargest), or null when the buffer is spent.
    void* Take(std::size_t size) {
        const std::size_t c = (size - 1) / kGrain;
        if (Free* f = free_[c]) {
            free_[c] = f->next;
            return f;
        }
        const std::size_t bytes = (c + 1) * kGrain;
        if (kSize - top_ < bytes) return nullptr;
        void* p = buffer_ + top_;
        top_ += bytes;
        return p;
    }

    // Whether a block of `osize` bytes also holds `nsize`.
    static bool Fits(std::size_t osize, std::size_t nsize) {
        return nsize != 0 && nsize <= kLargest && (osize - 1) / kGrain == (nsize - 1) / kGrain;
    }

    void Give(void* p, std::size_t size) {
        Free* f = static_cast<Free*>(p);
        const std::size_t c = (size - 1) / kGrain;
        f->next = free_[c];
        free_[c] = f;
    }

private:
    struct Free {
        Free* next;
    };
    static constexpr std::size_t kGrain = alignof(std::max_align_t);
#ifdef LUAFORM_NO_BLOCK_POOL
    static constexpr std::size_t kSize = 0;
#else
    // A new state with the libraries open holds about 23 KiB.
    static constexpr std::size_t kSize = std::size_t{48} << 10;
#endif

    alignas(std::max_align_t) unsigned char buffer_[kSize == 0 ? 1 : kSize];
    std::size_t top_ = 0;
    Free* free_[kLargest / kGrain] = {};
};
