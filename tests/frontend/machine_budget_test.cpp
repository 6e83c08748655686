// The processors and memory the machine grants: cgroup quotas as written by both versions, and the
// affinity mask as taskset sets it.
#include <gtest/gtest.h>

#include <sched.h>

#include <optional>
#include <string>
#include <thread>

#include "machine_budget.h"

namespace tressa {
namespace {

struct QuotaCase {
    const char* line;
    std::optional<int32_t> cpus;
};

TEST(MachineBudget, CpuMaxLines) {
    for (const QuotaCase& c : {QuotaCase{"max 100000\n", std::nullopt}, QuotaCase{"200000 100000\n", 2},
                               QuotaCase{"150000 100000", 2}, QuotaCase{"50000 100000", 1},
                               QuotaCase{"1000 100000", 1}, QuotaCase{"", std::nullopt},
                               QuotaCase{"100000", std::nullopt}, QuotaCase{"abc 100000", std::nullopt},
                               QuotaCase{"100000 0", std::nullopt}}) {
        EXPECT_EQ(CpusFromCpuMax(c.line), c.cpus) << '"' << c.line << '"';
    }
}

TEST(MachineBudget, CfsQuota) {
    EXPECT_EQ(CpusFromCfsQuota(-1, 100000), std::nullopt);
    EXPECT_EQ(CpusFromCfsQuota(400000, 100000), 4);
    EXPECT_EQ(CpusFromCfsQuota(350000, 100000), 4);
    EXPECT_EQ(CpusFromCfsQuota(100000, 0), std::nullopt);
}

TEST(MachineBudget, MemAvailableInBytes) {
    EXPECT_EQ(MemAvailableFrom("MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   14680064 kB\n"),
              int64_t{14680064} * 1024);
    EXPECT_EQ(MemAvailableFrom("MemTotal: 1 kB\n"), std::nullopt);
}

// A thread allowed one processor counts one, as `taskset -c 0` makes the whole process.
TEST(MachineBudget, AffinityBoundsTheProcessors) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    int32_t seen = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) seen = UsableCpus();
    });
    pinned.join();
    EXPECT_EQ(seen, 1);
    EXPECT_LE(UsableCpus(), CPU_COUNT(&all));
    EXPECT_GE(UsableCpus(), 1);
}

}  // namespace
}  // namespace tressa
