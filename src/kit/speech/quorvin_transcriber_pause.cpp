// Pausing and resuming a dictation of the hybrid transcriber: the microphone goes off at
// a pause and comes back by itself once the pause clears, for the dictation that asked.
#include "kit/speech/quorvin_transcriber.h"

#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/executor.h"
#include "kit/speech/quorvin_transcriber_detail.h"

namespace quorvin {

using detail::append;
using detail::speechLog;

void QuorvinTranscriber::pause() {
  std::shared_ptr<PauseSwitch> sw;
  {
    std::lock_guard l(bufferLock_);
    sw = pauseSwitch_;
  }
  sw->set(true);
}

void QuorvinTranscriber::pauseChanged(const murvel::Uuid& owner) {
  enum class Action { none, off } action = Action::none;
  {
    std::lock_guard l(bufferLock_);
    if (owner != owner_ || endedLocked()) return;
    if (pauseSwitch_->isPaused()) {
      if (capturing_) {
        capturing_ = false;
        paused_ = true;
        action = Action::off;
      }
    } else if (paused_ && sourceReady_ && appleStarting_ && !resuming_) {
      switchOnSoonLocked(owner);
    }
  }
  if (action != Action::off) return;
  auto samples = capture_->stop(owner);
  {
    std::lock_guard l(bufferLock_);
    if (owner == owner_ && paused_ && !endedLocked()) append(earlier_, samples);
  }
  Diagnostics::note("Diktat pausiert: Mikrofon aus");
}

void QuorvinTranscriber::switchOnSoonLocked(const murvel::Uuid& owner) {
  std::shared_future<void> previous = resumeChain_;
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> next = done->get_future().share();
  std::weak_ptr<QuorvinTranscriber> weak = weak_from_this();
  DetachedExecutor::shared().post([weak, owner, previous, done] {
    if (previous.valid()) previous.wait();
    if (auto self = weak.lock()) {
      try {
        self->switchOn(owner);
      } catch (...) {
        Diagnostics::note("Weiter während des Starts: Mikrofon geht nicht an (" +
                          Diagnostics::errorType(std::current_exception()) + ")");
      }
    }
    done->set_value();
  });
  resumeChain_ = next;
}

void QuorvinTranscriber::resume() {
  murvel::Uuid owner;
  {
    std::lock_guard l(bufferLock_);
    owner = owner_;
  }
  std::shared_future<void> chain;
  {
    std::lock_guard l(bufferLock_);
    chain = resumeChain_;
  }
  if (chain.valid()) chain.wait();
  switchOn(owner);
}

void QuorvinTranscriber::switchOn(const murvel::Uuid& owner) {
  std::shared_ptr<PauseSwitch> sw;
  {
    std::lock_guard l(bufferLock_);
    if (owner != owner_ || !paused_ || !sourceReady_ || resuming_ || pauseSwitch_->isPaused() || endedLocked())
      return;
    resuming_ = true;
    sw = pauseSwitch_;
  }
  std::weak_ptr<QuorvinTranscriber> weak = weak_from_this();
  auto stillPaused = [&] { return owner == owner_ && paused_ && !endedLocked(); };
  for (;;) {
    auto started = std::make_shared<ConditionResult>();
    try {
      capture_->start(owner, [weak, started] {
        auto self = weak.lock();
        if (!self) return false;
        std::lock_guard l(self->bufferLock_);
        started->value = self->paused_ && !self->pauseSwitch_->isPaused() && !self->endedLocked();
        return started->value;
      });
    } catch (...) {
      std::lock_guard l(bufferLock_);
      resuming_ = false;
      throw;
    }
    std::unique_lock l(bufferLock_);
    if (!stillPaused()) {
      l.unlock();
      capture_->stop(owner);
      Diagnostics::note("Weiter kam nach dem Ende: Mikrofon bleibt aus");
      break;
    }
    if (started->value) {
      if (!sw->isPaused()) {
        paused_ = false;
        capturing_ = true;
        l.unlock();
        Diagnostics::note("Diktat geht weiter: Mikrofon an");
        break;
      }
      l.unlock();
      auto samples = capture_->stop(owner);
      l.lock();
      if (!stillPaused()) {
        l.unlock();
        Diagnostics::note("Weiter, dann gleich wieder Pause: Mikrofon bleibt aus");
        break;
      }
      append(earlier_, samples);
      const bool pausedAgain = sw->isPaused();
      l.unlock();
      if (pausedAgain) {
        Diagnostics::note("Weiter, dann gleich wieder Pause: Mikrofon bleibt aus");
        break;
      }
      Diagnostics::note("Weiter, Pause und wieder Weiter beim Einschalten: Mikrofon gleich wieder an");
      continue;
    }
    l.unlock();
    l.lock();
    const bool giveUp = !stillPaused() || sw->isPaused();
    l.unlock();
    if (giveUp) {
      Diagnostics::note("Weiter, dann gleich wieder Pause: Mikrofon nicht eingeschaltet");
      break;
    }
    Diagnostics::note("Weiter, Pause und wieder Weiter vor dem Einschalten: noch einmal");
  }
  std::lock_guard l(bufferLock_);
  resuming_ = false;
}

}  // namespace quorvin
