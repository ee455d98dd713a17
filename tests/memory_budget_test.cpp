// The memory a run may take, from /proc and the cgroup files as a system
// of each kind shows them: each row's files are written beneath a folder
// of its own, which AvailableMemory reads as "/".

#include "MemoryBudget.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

using Files = std::vector<std::pair<std::string, std::string>>;

struct Row {
    const char* name;
    Files files;
    std::size_t expectedMiB;  // the system's room less the 64 MiB kept for the window
    std::size_t addressSpaceLimit = SIZE_MAX;
    std::size_t dataLimit = SIZE_MAX;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string Meminfo(std::size_t availableMiB, std::size_t swapFreeMiB) {
    return "MemTotal:        8167848 kB\n"
           "MemFree:          271212 kB\n"
           "MemAvailable:   " + std::to_string(availableMiB * 1024) + " kB\n"
           "Buffers:          120932 kB\n"
           "SwapTotal:       2097148 kB\n"
           "SwapFree:       " + std::to_string(swapFreeMiB * 1024) + " kB\n";
}

// The mounts every system has, then the cgroup mounts given.
std::string Mountinfo(const std::string& cgroupMounts) {
    return "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw,errors=remount-ro\n"
           "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n" +
           cgroupMounts;
}

// The files of the parts of one system, together.
Files Join(std::initializer_list<Files> parts) {
    Files all;
    for (const Files& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Files Memory(std::size_t availableMiB, std::size_t swapFreeMiB) {
    return {{"proc/meminfo", Meminfo(availableMiB, swapFreeMiB)}};
}

// A process in the cgroup v2 group Group, the hierarchy mounted whole.
Files InV2Group(const std::string& group) {
    return {{"proc/self/cgroup", "0::" + group + "\n"},
            {"proc/self/mountinfo",
             Mountinfo("30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
                       "rw,nsdelegate\n")}};
}

// A group's limit and use: its two files in DIR.
Files Group(const std::string& dir, const std::string& limitFile, const std::string& limit,
            const std::string& usageFile, const std::string& usage) {
    return {{dir + "/" + limitFile, limit + "\n"}, {dir + "/" + usageFile, usage + "\n"}};
}
Files V2(const std::string& dir, const std::string& max, const std::string& current) {
    return Group(dir, "memory.max", max, "memory.current", current);
}
Files V1(const std::string& dir, const std::string& limit, const std::string& usage) {
    return Group(dir, "memory.limit_in_bytes", limit, "memory.usage_in_bytes", usage);
}

Files Statm(const std::string& text) { return {{"proc/self/statm", text}}; }

std::vector<Row> Rows() {
    const std::string app = "sys/fs/cgroup/user.slice/app.scope", slice = "sys/fs/cgroup/user.slice";
    return {
        {"NoCgroupAtAll", Memory(2048, 0), 2048 - 64},
        {"FreeSwapCounts", Memory(1024, 512), 1024 + 512 - 64},
        {"V2WithNoLimit",
         Join({Memory(1024, 0), InV2Group("/user.slice/app.scope"), V2(app, "max", "104857600"),
               V2(slice, "max", "1073741824")}),
         1024 - 64},
        {"V2LimitAboveFreeMemory",
         Join({Memory(1024, 0), InV2Group("/user.slice/app.scope"), V2(app, "4294967296", "104857600")}),
         1024 - 64},
        // The parent's limit holds for the group below it.
        {"V2ParentsLimitBelowFreeMemory",
         Join({Memory(4096, 1024), InV2Group("/user.slice/app.scope"), V2(app, "max", "104857600"),
               V2(slice, "1073741824", "268435456")}),
         1024 - 256 - 64},
        {"V2GroupAtItsLimit",
         Join({Memory(4096, 0), InV2Group("/app"), V2("sys/fs/cgroup/app", "536870912", "540000000")}), 0},
        // A container's view: only its own part of the hierarchy is
        // mounted, and a mount of another part says nothing of ours.
        {"V2MountOfTheGroupItself",
         Join({Memory(4096, 0),
               {{"proc/self/cgroup", "0::/docker/abc\n"},
                {"proc/self/mountinfo",
                 Mountinfo("30 22 0:26 /docker/abc /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n"
                           "31 22 0:26 /other /mnt/other rw,relatime - cgroup2 cgroup2 rw\n")}},
               V2("sys/fs/cgroup", "268435456", "0"), V2("mnt/other", "1048576", "0")}),
         256 - 64},
        {"V1LimitBelowFreeMemory",
         Join({Memory(4096, 0),
               {{"proc/self/cgroup", "12:memory:/docker/abc\n11:cpu,cpuacct:/docker/abc\n0::/\n"},
                {"proc/self/mountinfo",
                 Mountinfo("30 22 0:26 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
                           "31 22 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup "
                           "rw,cpu,cpuacct\n")}},
               V1("sys/fs/cgroup/memory/docker/abc", "536870912", "134217728"),
               // v1's "no limit" is a page-rounded LONG_MAX.
               V1("sys/fs/cgroup/memory/docker", "9223372036854771712", "2147483648"),
               V1("sys/fs/cgroup/cpu,cpuacct/docker/abc", "1048576", "0")}),
         512 - 128 - 64},
        {"DataLimitBelowFreeMemory", Join({Memory(4096, 0), Statm("100000 5000 2000 100 0 2048 0\n")}),
         512 - 64, SIZE_MAX, 2048 * kPage + 512 * kMiB},
        {"AddressSpaceLimitBelowFreeMemory", Join({Memory(4096, 0), Statm("100000 5000 2000 100 0 2048 0\n")}),
         300 - 64, 100000 * kPage + 300 * kMiB},
    };
}

class AvailableMemoryCase : public testing::TestWithParam<Row> {};

TEST_P(AvailableMemoryCase, FromTheFilesOfTheSystem) {
    const Row& row = GetParam();
    const std::filesystem::path root =
        std::filesystem::path(testing::TempDir()) / ("luaform-memory-" + std::to_string(getpid()) + "-" + row.name);
    for (const auto& [path, text] : row.files) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    const std::size_t room = AvailableMemory({root.string(), row.addressSpaceLimit, row.dataLimit});
    std::filesystem::remove_all(root);
    EXPECT_EQ(room, row.expectedMiB * kMiB);
}

INSTANTIATE_TEST_SUITE_P(Systems, AvailableMemoryCase, testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
