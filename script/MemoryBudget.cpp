/*
 * Works out how many more bytes the process can take and lets a budget grow to that figure once.
 * System memory, cgroup limits and resource limits are each reduced to a remaining room in bytes,
 * with SIZE_MAX standing for no limit, so that the smallest simply wins. A source that gives no
 * limit thus drops out of the minimum. The budget's slow path asks for this figure at its first
 * overrun and keeps the resulting limit from then on.
 */
#include "MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kUnlimited = SIZE_MAX;
constexpr std::size_t kReserve = std::size_t{64} << 20;  // for the window and the system beside the run

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A byte count from a cgroup file; "max" and anything unreadable mean no limit.
std::size_t Bytes(const std::string& path) {
    std::ifstream in(path);
    unsigned long long value = 0;
    return in >> value ? static_cast<std::size_t>(value) : kUnlimited;
}

// Usage can exceed a limit, so the difference stops at 0: limit 100 with 120 used gives 0, where
// unsigned subtraction would wrap to a huge room.
std::size_t Room(std::size_t limit, std::size_t used) {
    if (limit == kUnlimited) return kUnlimited;
    return limit > used ? limit - used : 0;
}

// MemAvailable plus SwapFree.
std::size_t SystemRoom(const std::string& root) {
    std::size_t available = kUnlimited, swapFree = 0;
    for (const std::string& line : Lines(root + "/proc/meminfo")) {
        std::istringstream fields(line);
        std::string key;
        unsigned long long kib = 0;
        if (!(fields >> key >> kib)) continue;
        if (key == "MemAvailable:") available = static_cast<std::size_t>(kib) << 10;
        else if (key == "SwapFree:") swapFree = static_cast<std::size_t>(kib) << 10;
    }
    // Without a MemAvailable line the swap figure is dropped too, since adding it to SIZE_MAX
    // would wrap to a small number.
    return available == kUnlimited ? kUnlimited : available + swapFree;
}

// Compares whole items, so "memory" is found in "rw,memory" but not in "rw,memory_x".
bool HasItem(const std::string& list, const std::string& item) {
    std::istringstream items(list);
    for (std::string s; std::getline(items, s, ',');)
        if (s == item) return true;
    return false;
}

// The smallest room left in the process's memory cgroup and its ancestors,
// for cgroup v2 (memory.max) and v1 (memory.limit_in_bytes).
std::size_t CgroupRoom(const std::string& root) {
    std::string path2, path1;  // our group in the v2 and the v1 memory hierarchy
    for (const std::string& line : Lines(root + "/proc/self/cgroup")) {
        // Only the first two colons split the line, so a path may contain more:
        // "4:cpu,memory:/jobs/a" gives controllers "cpu,memory" and path "/jobs/a".
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) path2 = line.substr(second + 1);
        else if (HasItem(controllers, "memory")) path1 = line.substr(second + 1);
    }
    std::size_t room = kUnlimited;
    for (const std::string& line : Lines(root + "/proc/self/mountinfo")) {
        // id parent dev root mountpoint options [optional...] - fstype source superoptions
        std::istringstream fields(line);
        std::string id, parent, dev, mountRoot, mountpoint, field, fstype, source, super;
        fields >> id >> parent >> dev >> mountRoot >> mountpoint;
        // The number of optional fields varies, so the lone "-" is the only reliable mark of where
        // the filesystem type follows.
        while (fields >> field && field != "-") {}
        fields >> fstype >> source >> super;
        const bool v2 = fstype == "cgroup2" && !path2.empty();
        const bool v1 = fstype == "cgroup" && !path1.empty() && HasItem(super, "memory");
        if (!v2 && !v1) continue;
        std::string group = v2 ? path2 : path1;
        if (mountRoot != "/") {
            if (group.compare(0, mountRoot.size(), mountRoot) != 0) continue;  // not our part of it
            // Leaves the path as seen beneath the mount point: group "/box/a" under mount root
            // "/box" becomes "/a".
            group.erase(0, mountRoot.size());
        }
        // Each ancestor's limit holds too; walk up to the mount's root.
        for (std::string dir = group;; dir.erase(dir.rfind('/'))) {
            const std::string base = root + mountpoint + dir;
            room = std::min(room, v2 ? Room(Bytes(base + "/memory.max"), Bytes(base + "/memory.current"))
                                     : Room(Bytes(base + "/memory.limit_in_bytes"),
                                            Bytes(base + "/memory.usage_in_bytes")));
            // "/a/b" is followed by "/a" and then the empty path, the mount's root. The test must
            // come before the loop's erase, which throws when rfind finds no slash.
            if (dir.empty() || dir == "/" || dir.rfind('/') == std::string::npos) break;
        }
    }
    return room;
}

// Room under RLIMIT_AS and RLIMIT_DATA, from the process's current sizes.
std::size_t RlimitRoom(const TMemorySources& sources) {
    if (sources.addressSpaceLimit == kUnlimited && sources.dataLimit == kUnlimited) return kUnlimited;
    std::ifstream statm(sources.root + "/proc/self/statm");
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
    // These sizes count pages, hence the scaling below.
    statm >> size >> resident >> shared >> text >> lib >> dataPages;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return std::min(Room(sources.addressSpaceLimit, size * page), Room(sources.dataLimit, dataPages * page));
}

std::size_t Limit(int resource) {
    rlimit limit{};
    getrlimit(resource, &limit);
    // The soft limit is the one the kernel enforces. The second test covers a size_t narrower than
    // rlim_t, where the cast would cut the value short.
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kUnlimited ? kUnlimited
                                                                            : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

std::size_t AvailableMemory(const TMemorySources& sources) {
    const std::size_t room =
        std::min({SystemRoom(sources.root), CgroupRoom(sources.root), RlimitRoom(sources)});
    return room > kReserve ? room - kReserve : 0;
}

std::size_t AvailableMemory() { return AvailableMemory({"", Limit(RLIMIT_AS), Limit(RLIMIT_DATA)}); }

void* TMemoryBudget::Granted(void* ptr, std::size_t osize, std::size_t nsize) {
    // One look only: a budget built with an explicit limit starts as taken, so it never consults
    // the system.
    if (taken_) return nullptr;
    taken_ = true;
    const std::size_t room = AvailableMemory();
    // The room excludes what the state already holds, so that is added back: 15 MiB used and 100
    // MiB of room give a limit of 115 MiB. A sum past SIZE_MAX is capped there.
    limit_ = room > SIZE_MAX - used_ ? SIZE_MAX : used_ + room;
    // Realloc repeats this same test, so a request that passes here cannot come back to this
    // function.
    return nsize - osize <= limit_ - used_ ? Realloc(ptr, osize, nsize) : nullptr;
}
