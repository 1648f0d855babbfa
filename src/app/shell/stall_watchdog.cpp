#include "app/shell/stall_watchdog.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace murvel {

using std::chrono::milliseconds;

milliseconds StallMeter::tick(milliseconds at) {
  ++ticks_;
  std::optional<milliseconds> last = std::exchange(last_, at);
  if (!last) return milliseconds{0};
  // The timer should have fired one period after the last tick; what is beyond that is
  // the time the loop could not run.
  const milliseconds late = at - *last - period_;
  if (late > worst_) worst_ = late;
  if (late <= bound_) return milliseconds{0};
  ++stalls_;
  return late;
}

StallWatchdog::StallWatchdog(bool report, QObject* parent) : QObject(parent), report_(report) {
  clock_.start();
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(static_cast<int>(kPeriod.count()));
  connect(&timer_, &QTimer::timeout, this, &StallWatchdog::onTick);
  timer_.start();
  onTick();
}

StallWatchdog::~StallWatchdog() {
  if (report_)
    std::fprintf(stderr, "murvel: worst GUI-thread stall %lld ms, %zu over %lld ms in %zu ticks\n",
                 static_cast<long long>(meter_.worst().count()), meter_.stallsOverBound(),
                 static_cast<long long>(kBound.count()), meter_.ticks());
}

std::unique_ptr<StallWatchdog> StallWatchdog::fromEnvironment() {
  const QByteArray value = qgetenv(kSwitch);
  if (value.isEmpty() || value == "0") return nullptr;
  return std::make_unique<StallWatchdog>(true);
}

void StallWatchdog::onTick() {
  const milliseconds stall = meter_.tick(milliseconds(clock_.elapsed()));
  if (report_ && stall.count() > 0)
    std::fprintf(stderr, "murvel: GUI thread stalled %lld ms\n", static_cast<long long>(stall.count()));
}

}  // namespace murvel
