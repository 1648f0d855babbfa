// How many CPUs this process may really use: the CPUs of its affinity mask, fewer when its
// control group has a CPU quota. std::thread::hardware_concurrency counts the machine's.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace murvel::cpus {

// At least 1.
int usableCpuCount();

// The tightest CPU quota of the control group in `selfCgroup` (the text of
// /proc/self/cgroup) and its parents below the hierarchy mounted at `root`, in CPUs, rounded
// up; nothing when none is set. Reads cgroup v2 (cpu.max) and v1 (cpu.cfs_quota_us).
std::optional<int> cgroupCpuLimit(const std::filesystem::path& root, std::string_view selfCgroup);

}  // namespace murvel::cpus
