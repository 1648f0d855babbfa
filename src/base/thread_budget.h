// How many threads one model job may use. ggml's threads meet at a spinning barrier after
// every graph node, so a graph with more threads than free cores waits at each node for the
// thread the scheduler put aside (17-43x slower beside other work). A job therefore takes
// the CPUs that are free when it starts, and the two runtimes share them when they overlap.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace murvel::cpus {

enum class Runtime { Speech, LanguageModel };

// Background work (a prefill while the user speaks) leaves half to what the user waits for.
enum class Priority { Foreground, Background };

struct ThreadInputs {
  int usableCpus = 1;              // affinity and quota
  std::optional<double> freeCpus;  // measured just now; nothing when it could not be
  int ceiling = 0;                 // the job's own limit; 0: none
  int othersHeld = 0;              // threads of other jobs of this process running now
  Runtime runtime = Runtime::Speech;
  Priority priority = Priority::Foreground;
};

// At most cores - 2 and never more than the free CPUs, at least 1. With another job
// running, speech takes the larger half: the user waits for it.
int chooseThreads(const ThreadInputs& in);

// One CPU's counters from /proc/stat, in clock ticks.
struct CpuTicks {
  unsigned long long idle = 0;   // idle and waiting for I/O
  unsigned long long total = 0;  // all states
};

// The per-CPU lines of /proc/stat ("cpu0 ...", not the summed "cpu" line), by CPU number.
std::map<int, CpuTicks> parseProcStat(std::string_view text);

// How many of `cpus` were idle between two readings: each CPU's idle share of its own ticks,
// summed. A CPU missing from either reading (taken off-line) counts as busy.
double idleCpus(const std::map<int, CpuTicks>& before, const std::map<int, CpuTicks>& after,
                const std::vector<int>& cpus);

// Free CPUs of this process now: the idle time of the CPUs in its affinity since the last
// reading, plus this process's own CPU time in that window (its own finished jobs are no
// load for the next one; the running ones are counted by the budget). Measures from the
// last reading when it is between `window` and `stale` old (the end of the last job, say:
// the time between two jobs is what tells the load now), else for `window` from now.
class CpuLoadMeter {
public:
  using Clock = std::chrono::steady_clock;
  explicit CpuLoadMeter(std::chrono::milliseconds window = std::chrono::milliseconds(60),
                        std::chrono::milliseconds stale = std::chrono::seconds(10));
  // Nothing when /proc/stat cannot be read.
  std::optional<double> freeCpus();
  // A reading to measure the next window from, without waiting.
  void mark();

private:
  struct Reading {
    Clock::time_point at;
    std::map<int, CpuTicks> ticks;
    double ownSeconds = 0;
  };
  static std::optional<Reading> read();
  std::chrono::milliseconds window_, stale_;
  std::optional<Reading> last_;
  std::optional<double> lastResult_;
};

// The process's thread budget: each model job holds a lease while it computes.
class ThreadBudget {
public:
  using UsableCpus = std::function<int()>;
  using FreeCpus = std::function<std::optional<double>()>;
  // `jobEnded` runs when a lease ends (the meter's mark).
  ThreadBudget(UsableCpus usable, FreeCpus measure, std::function<void()> jobEnded = {});
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  // One per process: every job of the process shares the machine's CPUs through it.
  static ThreadBudget& shared();

  class Lease {
  public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    int threads() const { return threads_; }

  private:
    friend class ThreadBudget;
    Lease(ThreadBudget* budget, int id, int threads) : budget_(budget), id_(id), threads_(threads) {}
    ThreadBudget* budget_ = nullptr;
    int id_ = 0;
    int threads_ = 1;
  };

  // Measures (up to the meter's window) and chooses; `ceiling` 0: none.
  Lease lease(Runtime runtime, int ceiling = 0, Priority priority = Priority::Foreground);

private:
  void release(int id);
  UsableCpus usable_;
  FreeCpus measure_;
  std::function<void()> jobEnded_;
  std::mutex mutex_;
  std::map<int, int> held_;  // lease id -> threads
  int nextId_ = 1;
};

}  // namespace murvel::cpus
