#include "base/thread_budget.h"

#include <sched.h>

#include <gtest/gtest.h>

namespace murvel {
namespace {

using cpus::Priority;
using cpus::Runtime;

TEST(ThreadBudget, ThreadsFromTheFreeCpus) {
  struct Case {
    const char* name;
    cpus::ThreadInputs in;
    int expected;
  };
  const std::vector<Case> cases = {
      {"quiet machine: all but two", {15, 15.0}, 13},
      {"affinity of six, quiet", {6, 6.0}, 4},
      {"hogs on 13 of 15: the two free ones", {15, 2.0}, 2},
      {"hogs on half", {15, 7.4}, 7},
      {"a tick of noise still counts the core", {15, 1.8}, 2},
      {"a core busy a third of the time does not", {15, 1.6}, 1},
      {"everything busy: one", {15, 0.0}, 1},
      {"a measure below zero: one", {15, -3.0}, 1},
      {"unmeasured: all but two", {8, std::nullopt}, 6},
      {"quota of four CPUs", {4, 15.0}, 2},
      {"two CPUs", {2, 2.0}, 1},
      {"one CPU", {1, 1.0}, 1},
      {"the job's own ceiling", {15, 15.0, 4}, 4},
      {"speech beside a refinement of six", {15, 14.0, 0, 6, Runtime::Speech}, 7},
      {"refinement beside speech of six", {15, 14.0, 0, 6, Runtime::LanguageModel}, 6},
      {"refinement beside speech of seven on a busy machine", {15, 9.0, 0, 7, Runtime::LanguageModel}, 2},
      {"speech beside a refinement at full width", {15, 14.0, 0, 13, Runtime::Speech}, 1},
      {"background prefill on a quiet machine: half",
       {15, 15.0, 0, 0, Runtime::LanguageModel, Priority::Background},
       6},
      {"background prefill on a busy machine", {15, 3.0, 0, 0, Runtime::LanguageModel, Priority::Background}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(cpus::chooseThreads(c.in), c.expected) << c.name;
}

TEST(ThreadBudget, ProcStatPerCpuLines) {
  const auto ticks = cpus::parseProcStat(
      "cpu  100 0 50 1000 10 0 0 0 0 0\n"
      "cpu0 10 1 5 100 4 1 2 3 7 0\n"
      "cpu2 1 2 3 4\n"
      "cpu3 1 2\n"
      "cpux 1 2 3 4\n"
      "intr 12345 0 0\n"
      "ctxt 999\n");
  ASSERT_EQ(ticks.size(), 2u);  // the sum, a short line and a bad number are not CPUs
  EXPECT_EQ(ticks.at(0).idle, 104u);
  EXPECT_EQ(ticks.at(0).total, 126u);  // guest time is inside user time, not added twice
  EXPECT_EQ(ticks.at(2).idle, 4u);
  EXPECT_EQ(ticks.at(2).total, 10u);
}

TEST(ThreadBudget, IdleCpusBetweenReadings) {
  using Ticks = std::map<int, cpus::CpuTicks>;
  struct Case {
    const char* name;
    Ticks before, after;
    std::vector<int> cpus;
    double expected;
  };
  const std::vector<Case> cases = {
      {"one idle, one busy", {{0, {100, 200}}, {1, {100, 200}}}, {{0, {110, 210}}, {1, {100, 210}}}, {0, 1}, 1.0},
      {"half idle", {{0, {0, 0}}}, {{0, {5, 10}}}, {0}, 0.5},
      {"only the affinity's CPUs", {{0, {0, 0}}, {1, {0, 0}}}, {{0, {10, 10}}, {1, {10, 10}}}, {1}, 1.0},
      {"a CPU that went off-line is busy", {{0, {0, 0}}, {1, {0, 0}}}, {{0, {10, 10}}}, {0, 1}, 1.0},
      {"no ticks passed says nothing", {{0, {5, 10}}}, {{0, {5, 10}}}, {0}, 0.0},
      {"counters that ran back say nothing", {{0, {50, 100}}}, {{0, {1, 2}}}, {0}, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(cpus::idleCpus(c.before, c.after, c.cpus), c.expected) << c.name;
}

TEST(ThreadBudget, OverlappingJobsShareAndReleaseTheirThreads) {
  std::optional<double> free = 15.0;
  int ended = 0;  // the meter takes its next window from the end of a job
  cpus::ThreadBudget budget([] { return 15; }, [&] { return free; }, [&] { ++ended; });
  {
    const auto speech = budget.lease(Runtime::Speech);
    EXPECT_EQ(speech.threads(), 13);
    // A refinement that starts now must not add its own full width: 15 free less 13.
    auto refine = budget.lease(Runtime::LanguageModel);
    EXPECT_EQ(refine.threads(), 2);
    const cpus::ThreadBudget::Lease moved = std::move(refine);
    EXPECT_EQ(moved.threads(), 2);
  }
  EXPECT_EQ(ended, 2);  // both released, the moved one once
  cpus::ThreadBudget::Lease refine = budget.lease(Runtime::LanguageModel);
  EXPECT_EQ(refine.threads(), 13);
  free = 4.0;
  EXPECT_EQ(budget.lease(Runtime::Speech).threads(), 1);  // the refinement still holds 13
  refine = cpus::ThreadBudget::Lease();                   // an assignment releases too
  EXPECT_EQ(budget.lease(Runtime::Speech).threads(), 4);
  EXPECT_EQ(budget.lease(Runtime::Speech, 1).threads(), 1);
}

TEST(ThreadBudget, MeasuresWithinTheAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  cpus::CpuLoadMeter meter(std::chrono::milliseconds(30));
  for (int i = 0; i < 3; ++i) {  // a first window, then readings reused or continued
    const auto free = meter.freeCpus();
    ASSERT_TRUE(free.has_value());
    EXPECT_GE(*free, 0.0);
    EXPECT_LE(*free, CPU_COUNT(&set));
  }
}

}  // namespace
}  // namespace murvel
