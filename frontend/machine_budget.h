// What the machine lets this process use: the processors (its CPU affinity, capped by a cgroup CPU
// quota) and the memory (what the kernel reports available, capped by a cgroup memory limit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tressa {

// Processors for this process's threads, at least 1.
int32_t UsableCpus();
// Bytes this process can still take without swapping or hitting its limit; none when unknown.
std::optional<int64_t> AvailableMemory();

// The parts, for tests. A cgroup v2 "cpu.max" line ("max 100000", "150000 100000") as processors,
// rounded up; none for no quota or a line not understood.
std::optional<int32_t> CpusFromCpuMax(const std::string& line);
// The same from cgroup v1's cfs quota and period (a quota of -1 is none).
std::optional<int32_t> CpusFromCfsQuota(int64_t quotaMicros, int64_t periodMicros);
// MemAvailable from the text of /proc/meminfo, in bytes.
std::optional<int64_t> MemAvailableFrom(const std::string& meminfo);

}  // namespace tressa
