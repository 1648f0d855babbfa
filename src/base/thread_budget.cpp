#include "base/thread_budget.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "base/cpu_count.h"

namespace murvel::cpus {

int chooseThreads(const ThreadInputs& in) {
  const int usable = std::max(1, in.usableCpus);
  const int full = usable > 2 ? usable - 2 : 1;
  int limit = full;
  if (in.ceiling > 0) limit = std::min(limit, in.ceiling);
  if (in.priority == Priority::Background) limit = std::min(limit, full / 2);
  if (in.othersHeld > 0) limit = std::min(limit, in.runtime == Runtime::Speech ? (full + 1) / 2 : full / 2);
  if (in.freeCpus) {
    // A quarter CPU of slack: a core that was idle all but a tick still counts.
    const int free = static_cast<int>(std::floor(std::max(0.0, *in.freeCpus) + 0.25));
    limit = std::min(limit, free - in.othersHeld);
  }
  return std::max(1, limit);
}

std::map<int, CpuTicks> parseProcStat(std::string_view text) {
  std::map<int, CpuTicks> out;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int cpu = -1;
    if (!(fields >> cpu) || cpu < 0) continue;
    // user nice system idle iowait irq softirq steal (guest time is part of user already)
    unsigned long long v[8] = {};
    int n = 0;
    while (n < 8 && fields >> v[n]) ++n;
    if (n < 4) continue;
    CpuTicks t;
    t.idle = v[3] + v[4];
    t.total = std::accumulate(v, v + n, 0ULL);
    out[cpu] = t;
  }
  return out;
}

double idleCpus(const std::map<int, CpuTicks>& before, const std::map<int, CpuTicks>& after,
                const std::vector<int>& cpus) {
  double idle = 0;
  for (int cpu : cpus) {
    const auto b = before.find(cpu), a = after.find(cpu);
    if (b == before.end() || a == after.end()) continue;
    // Counters that ran backwards (a CPU brought back on-line) say nothing.
    if (a->second.total <= b->second.total || a->second.idle < b->second.idle) continue;
    const double share =
        static_cast<double>(a->second.idle - b->second.idle) / static_cast<double>(a->second.total - b->second.total);
    idle += std::min(1.0, share);
  }
  return idle;
}

namespace {

std::vector<int> affinityCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  return cpus;
}

}  // namespace

CpuLoadMeter::CpuLoadMeter(std::chrono::milliseconds window, std::chrono::milliseconds stale)
    : window_(window), stale_(stale) {}

std::optional<CpuLoadMeter::Reading> CpuLoadMeter::read() {
  std::ifstream in("/proc/stat");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  Reading r;
  r.at = Clock::now();
  r.ticks = parseProcStat(text.str());
  if (r.ticks.empty()) return std::nullopt;
  timespec own{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) == 0)
    r.ownSeconds = static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) * 1e-9;
  return r;
}

std::optional<double> CpuLoadMeter::freeCpus() {
  std::optional<Reading> now = read();
  if (!now) return std::nullopt;
  if (last_ && now->at - last_->at < window_ && lastResult_) return lastResult_;
  Reading before;
  if (last_ && now->at - last_->at <= stale_) {
    before = std::move(*last_);
    if (now->at - before.at < window_) {
      std::this_thread::sleep_for(window_ - (now->at - before.at));
      now = read();
    }
  } else {
    before = std::move(*now);
    std::this_thread::sleep_for(window_);
    now = read();
  }
  if (!now) return std::nullopt;
  const std::vector<int> cpus = affinityCpus();
  const double wall = std::chrono::duration<double>(now->at - before.at).count();
  double free = idleCpus(before.ticks, now->ticks, cpus);
  if (wall > 0) free += std::max(0.0, now->ownSeconds - before.ownSeconds) / wall;
  free = std::min(free, static_cast<double>(cpus.empty() ? now->ticks.size() : cpus.size()));
  last_ = std::move(now);
  lastResult_ = free;
  return free;
}

void CpuLoadMeter::mark() {
  if (auto now = read()) last_ = std::move(now);
}

ThreadBudget::ThreadBudget(UsableCpus usable, FreeCpus measure, std::function<void()> jobEnded)
    : usable_(std::move(usable)), measure_(std::move(measure)), jobEnded_(std::move(jobEnded)) {}

ThreadBudget& ThreadBudget::shared() {
  static CpuLoadMeter meter;  // used under the budget's lock only
  static ThreadBudget budget(
      &usableCpuCount, [] { return meter.freeCpus(); }, [] { meter.mark(); });
  return budget;
}

ThreadBudget::Lease ThreadBudget::lease(Runtime runtime, int ceiling, Priority priority) {
  std::lock_guard lock(mutex_);
  ThreadInputs in;
  in.usableCpus = usable_();
  in.freeCpus = measure_();
  in.ceiling = ceiling;
  for (const auto& [id, threads] : held_) in.othersHeld += threads;
  in.runtime = runtime;
  in.priority = priority;
  const int threads = chooseThreads(in);
  const int id = nextId_++;
  held_[id] = threads;
  return Lease(this, id, threads);
}

void ThreadBudget::release(int id) {
  std::lock_guard lock(mutex_);
  held_.erase(id);
  if (jobEnded_) jobEnded_();
}

ThreadBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), id_(other.id_), threads_(other.threads_) {}

ThreadBudget::Lease& ThreadBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->release(id_);
    budget_ = std::exchange(other.budget_, nullptr);
    id_ = other.id_;
    threads_ = other.threads_;
  }
  return *this;
}

ThreadBudget::Lease::~Lease() {
  if (budget_) budget_->release(id_);
}

}  // namespace murvel::cpus
