/*
 * Finds how many processors and how much memory the process may use by taking the smallest of
 * several limits. On Linux the cgroup paths come from /proc/self/cgroup, and each directory from
 * there up to the root is asked for its limit, in both the v2 and the v1 layout. A file that is
 * absent or holds no number sets no limit. The text parsers stand outside the Linux block and
 * touch no files, so they work on every platform.
 */
#include "machine_budget.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Linux only: elsewhere (the page, the Windows proof) the thread count is the hardware's and the
// memory unknown.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define TRESSA_LINUX_BUDGET 1
#include <sched.h>
#endif

namespace tressa {
#ifdef TRESSA_LINUX_BUDGET
namespace {

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<int64_t> ReadNumber(const std::string& path) {
    const std::optional<std::string> text = ReadText(path);
    if (!text) return std::nullopt;
    // std::stoll stops at the newline that ends the file and throws on text such as "max", so "no
    // limit" comes back as no number.
    try {
        size_t used = 0;
        const int64_t v = std::stoll(*text, &used);
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The cgroup paths of this process: v2's ("0::/path") and v1's by controller ("4:memory:/path").
struct Cgroups {
    std::string unified;
    std::string cpu, memory;
    bool hasUnified = false;
};

Cgroups OwnCgroups() {
    Cgroups c;
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        // Both colons are needed to cut the line into its three fields; any other line is skipped.
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // An empty controller list marks the v2 line. The loop below then finds no names in it.
        if (controllers.empty()) {
            c.unified = path;
            c.hasUnified = true;
        }
        // One v1 line can name several controllers, as in "4:cpu,cpuacct:/path", and each takes
        // the same path.
        std::stringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ',')) {
            if (name == "cpu") c.cpu = path;
            if (name == "memory") c.memory = path;
        }
    }
    return c;
}

// Each directory from `path` up to the hierarchy's root: a limit may be set at any level.
std::vector<std::string> UpFrom(const std::string& root, std::string path) {
    std::vector<std::string> dirs;
    for (;;) {
        // The root directory is added without a trailing slash. "/a/b" gives root/a/b, root/a and
        // root, in that order.
        dirs.push_back(root + (path == "/" ? std::string() : path));
        if (path.empty() || path == "/") break;
        const size_t slash = path.find_last_of('/');
        // A slash at position 0 means that the parent is the root. Without this case the path
        // would become empty and not "/".
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return dirs;
}

std::optional<int32_t> CgroupCpus() {
    const Cgroups c = OwnCgroups();
    std::optional<int32_t> least;
    const auto take = [&least](std::optional<int32_t> v) {
        // Keeps the tightest limit seen; a missing value leaves it alone.
        if (v && (!least || *v < *least)) least = v;
    };
    if (c.hasUnified) {
        for (const std::string& dir : UpFrom("/sys/fs/cgroup", c.unified)) {
            if (const auto line = ReadText(dir + "/cpu.max")) take(CpusFromCpuMax(*line));
        }
    }
    // The v1 controller may be mounted under either name, so both are tried. Without a path for
    // this process only the root directory is read.
    for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        for (const std::string& dir : UpFrom(root, c.cpu.empty() ? "/" : c.cpu)) {
            const auto quota = ReadNumber(dir + "/cpu.cfs_quota_us");
            const auto period = ReadNumber(dir + "/cpu.cfs_period_us");
            if (quota && period) take(CpusFromCfsQuota(*quota, *period));
        }
    }
    return least;
}

std::optional<int64_t> CgroupMemoryLeft() {
    const Cgroups c = OwnCgroups();
    std::optional<int64_t> least;
    const auto take = [&least](std::optional<int64_t> limit, std::optional<int64_t> used) {
        // v1 writes "no limit" as a huge number.
        if (!limit || *limit <= 0 || *limit >= (int64_t{1} << 60)) return;
        // An unreadable usage counts as 0, leaving the whole limit. Usage above the limit gives 0
        // and not a negative amount.
        const int64_t left = std::max<int64_t>(0, *limit - used.value_or(0));
        if (!least || left < *least) least = left;
    };
    if (c.hasUnified) {
        for (const std::string& dir : UpFrom("/sys/fs/cgroup", c.unified)) {
            // Each level's limit is paired with the usage of that same level, since a parent's
            // usage also counts its other children.
            take(ReadNumber(dir + "/memory.max"), ReadNumber(dir + "/memory.current"));
        }
    }
    for (const std::string& dir : UpFrom("/sys/fs/cgroup/memory", c.memory.empty() ? "/" : c.memory)) {
        take(ReadNumber(dir + "/memory.limit_in_bytes"), ReadNumber(dir + "/memory.usage_in_bytes"));
    }
    return least;
}

}  // namespace
#endif

std::optional<int32_t> CpusFromCpuMax(const std::string& line) {
    std::istringstream in(line);
    std::string quota;
    int64_t period = 0;
    // "max" is turned away here; any other quota that is not a number makes std::stoll throw and
    // ends in the same answer.
    if (!(in >> quota >> period) || period <= 0 || quota == "max") return std::nullopt;
    try {
        return CpusFromCfsQuota(std::stoll(quota), period);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<int32_t> CpusFromCfsQuota(int64_t quotaMicros, int64_t periodMicros) {
    if (quotaMicros <= 0 || periodMicros <= 0) return std::nullopt;
    // Rounds up, so part of a processor counts as one: 150000 over 100000 gives 249999 / 100000 =
    // 2.
    const int64_t cpus = (quotaMicros + periodMicros - 1) / periodMicros;
    return static_cast<int32_t>(std::clamp<int64_t>(cpus, 1, INT32_MAX));
}

std::optional<int64_t> MemAvailableFrom(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 can match only at the start of the line, and 13 below is the
        // length of the label with its colon.
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        std::istringstream fields(line.substr(13));
        int64_t kib = 0;
        if (fields >> kib) return kib * 1024;
    }
    return std::nullopt;
}

int32_t UsableCpus() {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    int32_t cpus = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
#ifdef TRESSA_LINUX_BUDGET
    cpu_set_t set;
    CPU_ZERO(&set);
    // A successful affinity query replaces the hardware count, and the quota can then only lower
    // it. If the query fails, the hardware count stays.
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
    if (const std::optional<int32_t> quota = CgroupCpus()) cpus = std::min(cpus, *quota);
#endif
    return cpus;
}

std::optional<int64_t> AvailableMemory() {
#ifdef TRESSA_LINUX_BUDGET
    std::optional<int64_t> available;
    if (const auto meminfo = ReadText("/proc/meminfo")) available = MemAvailableFrom(*meminfo);
    if (const std::optional<int64_t> left = CgroupMemoryLeft()) {
        // With only one of the two figures known, that one stands alone.
        available = available ? std::min(*available, *left) : *left;
    }
    return available;
#else
    return std::nullopt;
#endif
}

}  // namespace tressa
