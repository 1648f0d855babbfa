#include "base/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace murvel::cpus {

namespace {

namespace fs = std::filesystem;

// quota / period in CPUs, rounded up; nothing for "max", -1 or unreadable values.
std::optional<int> quotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return std::max(1, static_cast<int>(std::ceil(static_cast<double>(quota) / static_cast<double>(period))));
}

std::optional<int> readV2(const fs::path& folder) {
  std::ifstream in(folder / "cpu.max");
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max") return std::nullopt;
  try {
    return quotaCpus(std::stoll(quota), period);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int> readV1(const fs::path& folder) {
  std::ifstream q(folder / "cpu.cfs_quota_us");
  std::ifstream p(folder / "cpu.cfs_period_us");
  long long quota = 0, period = 0;
  if (!(q >> quota) || !(p >> period)) return std::nullopt;
  return quotaCpus(quota, period);
}

// The folder and each parent up to `top`, tightest limit wins.
std::optional<int> tightest(const fs::path& top, const std::string& relative, bool v2) {
  std::optional<int> best;
  fs::path folder = top;
  std::vector<fs::path> chain{folder};
  std::stringstream parts(relative);
  for (std::string part; std::getline(parts, part, '/');) {
    // A name that would leave the hierarchy is not followed.
    if (part.empty() || part == "." || part == "..") continue;
    folder /= part;
    chain.push_back(folder);
  }
  for (const fs::path& f : chain) {
    const auto limit = v2 ? readV2(f) : readV1(f);
    if (limit && (!best || *limit < *best)) best = limit;
  }
  return best;
}

}  // namespace

std::optional<int> cgroupCpuLimit(const fs::path& root, std::string_view selfCgroup) {
  std::optional<int> best;
  auto take = [&](std::optional<int> limit) {
    if (limit && (!best || *limit < *best)) best = limit;
  };
  std::stringstream lines{std::string(selfCgroup)};
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-id:controllers:path
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      take(tightest(root, path, true));
      continue;
    }
    std::stringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name != "cpu") continue;
      // Distributions mount v1 cpu as "cpu,cpuacct" (with a "cpu" link) or alone.
      for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
        if (fs::exists(root / mount)) {
          take(tightest(root / mount, path, false));
          break;
        }
      }
    }
  }
  return best;
}

int usableCpuCount() {
  int count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = std::max(1, CPU_COUNT(&set));
  std::ifstream in("/proc/self/cgroup");
  std::stringstream self;
  self << in.rdbuf();
  if (auto limit = cgroupCpuLimit("/sys/fs/cgroup", self.str())) count = std::min(count, *limit);
  return std::max(1, count);
}

}  // namespace murvel::cpus
