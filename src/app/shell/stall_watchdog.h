// A check for the GUI thread: a timer that should fire every few milliseconds measures
// how late it comes; a late tick is a time the window stood still (a file written, a
// peer waited for, a large document parsed on the GUI thread).
//
// Off in normal runs. MURVEL_STALL_WATCHDOG=1 switches it on for a run: each stall over
// the bound is printed to standard error as it happens, and the worst one at the end.
// Tests create one around the actions they measure.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace murvel {

// How late ticks came; plain arithmetic, tested without a timer.
class StallMeter {
public:
  StallMeter(std::chrono::milliseconds period, std::chrono::milliseconds bound) : period_(period), bound_(bound) {}

  // A tick at `at` (monotonic time since any fixed point); the stall it ends, if it is
  // over the bound, else zero.
  std::chrono::milliseconds tick(std::chrono::milliseconds at);
  // Forgets the last tick: the next one starts a new measurement (the loop was not
  // meant to run in between).
  void pause() { last_.reset(); }

  std::chrono::milliseconds worst() const { return worst_; }
  std::size_t stallsOverBound() const { return stalls_; }
  std::size_t ticks() const { return ticks_; }

private:
  std::chrono::milliseconds period_;
  std::chrono::milliseconds bound_;
  std::optional<std::chrono::milliseconds> last_;
  std::chrono::milliseconds worst_{0};
  std::size_t stalls_ = 0;
  std::size_t ticks_ = 0;
};

class StallWatchdog : public QObject {
  Q_OBJECT

public:
  static constexpr std::chrono::milliseconds kPeriod{10};
  static constexpr std::chrono::milliseconds kBound{50};
  static constexpr const char* kSwitch = "MURVEL_STALL_WATCHDOG";

  // Starts measuring on the calling thread's event loop. `report`: print each stall over
  // the bound and the worst at the end to standard error.
  explicit StallWatchdog(bool report = false, QObject* parent = nullptr);
  ~StallWatchdog() override;

  // One for the run when the switch is set, else none.
  static std::unique_ptr<StallWatchdog> fromEnvironment();

  const StallMeter& meter() const { return meter_; }
  void pause() { meter_.pause(); }

private:
  void onTick();

  StallMeter meter_{kPeriod, kBound};
  QElapsedTimer clock_;
  QTimer timer_;
  bool report_;
};

}  // namespace murvel
