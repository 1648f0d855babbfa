/*
 * Checks how many CPUs the process may use, by cgroup quota and by affinity mask. The quota cases
 * build a small cgroup tree in a temporary folder and hand it over with a text in the form of
 * /proc/self/cgroup, so the machine's own groups play no part; the affinity test asks the running
 * kernel.
 */
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/cpu_count.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST(CpuCount, CgroupQuotasAsCpus) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below the root
    std::string self;
    std::optional<int> expected;
  };
  // The limit is quota over period, rounded up: 250000 / 100000 is 2.5 and gives 3, 50000 / 100000
  // gives 1. Along a nested path the smallest limit counts, so the parent's 2 beats the child's 6.
  const std::vector<Case> cases = {
      {"no quota", {{"user.slice/cpu.max", "max 100000\n"}}, "0::/user.slice\n", std::nullopt},
      {"v2 quota rounds up", {{"a/b/cpu.max", "250000 100000\n"}}, "0::/a/b\n", 3},
      {"v2 parent is tighter", {{"a/cpu.max", "200000 100000\n"}, {"a/b/cpu.max", "600000 100000\n"}}, "0::/a/b\n", 2},
      {"v2 below one cpu is one", {{"a/cpu.max", "50000 100000\n"}}, "0::/a\n", 1},
      {"v1 cpu,cpuacct", {{"cpu,cpuacct/job/cpu.cfs_quota_us", "400000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/job\n1:name=systemd:/job\n", 4},
      {"v1 unlimited", {{"cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/job\n", std::nullopt},
      {"garbage is no quota", {{"a/cpu.max", "lots\n"}}, "0::/a\n", std::nullopt},
      {"no way out of the root", {{"cpu.max", "max 100000\n"}}, "0::/../../etc\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/murvel-cgroup-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    for (const auto& [file, text] : c.files) put(root / file, text);
    EXPECT_EQ(cpus::cgroupCpuLimit(root, c.self), c.expected);
    fs::remove_all(root);
  }
}

TEST(CpuCount, CountsTheAffinityMaskNotTheMachine) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two CPUs";
  // On a thread of its own: the mask belongs to the calling thread.
  int seen = 0;
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the first CPU from the allowed ones, since CPU 0 need not be in the mask.
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &all)) {
        CPU_SET(i, &one);
        break;
      }
    }
    // If pinning fails, seen stays 0 and the expectation below fails.
    if (sched_setaffinity(0, sizeof(one), &one) == 0) seen = cpus::usableCpuCount();
  });
  t.join();
  EXPECT_EQ(seen, 1);
  EXPECT_GE(cpus::usableCpuCount(), 1);
  EXPECT_LE(cpus::usableCpuCount(), CPU_COUNT(&all));
}

}  // namespace
}  // namespace murvel
