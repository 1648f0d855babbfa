// Scripted neighbours of the hybrid transcriber: a microphone the test feeds by hand and
// a live recogniser whose start, finish and cancel the test controls.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "kit/speech/audio_source.h"
#include "kit/speech/live_recognizer.h"

namespace quorvin::testing {

// A gate a fake waits on; it gives up after a while so that no test thread is left behind.
class Hold {
public:
  void open() {
    std::lock_guard l(m_);
    if (!opened_) {
      opened_ = true;
      p_.set_value();
    }
  }
  void wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) { f_.wait_for(limit); }

private:
  std::mutex m_;
  bool opened_ = false;
  std::promise<void> p_;
  std::shared_future<void> f_ = p_.get_future().share();
};

class FakeAudioSource final : public AudioSource {
public:
  // Runs once, inside the next start(owner:if:), after the condition answered and before
  // the microphone starts.
  void afterConditionOnce(std::function<void()> hook) {
    std::lock_guard l(m_);
    afterCondition_ = std::move(hook);
  }
  std::exception_ptr failStart;

  void setOnBuffer(BufferCallback cb) override {
    std::lock_guard l(m_);
    onBuffer_ = std::move(cb);
  }
  void setOnLevel(LevelCallback cb) override {
    std::lock_guard l(m_);
    onLevel_ = std::move(cb);
  }
  void start() override {
    if (failStart) std::rethrow_exception(failStart);
    std::lock_guard l(m_);
    running_ = true;
    ++starts;
    recorded_.clear();
  }
  std::vector<float> stop() override {
    std::lock_guard l(m_);
    ++stops;
    running_ = false;
    return std::move(recorded_);
  }
  void arm() override { ++arms; }
  void disarm() override { ++disarms; }
  void start(const murvel::Uuid& owner, const std::function<bool()>& condition) override {
    (void)owner;
    ++conditions;
    const bool go = condition();
    std::function<void()> hook;
    {
      std::lock_guard l(m_);
      hook = std::move(afterCondition_);
      afterCondition_ = nullptr;
    }
    if (hook) hook();
    if (go) start();
  }

  bool isRunning() {
    std::lock_guard l(m_);
    return running_;
  }
  // One buffer of `n` samples of `value`, as the audio thread would deliver it.
  PcmBufferPtr emit(uint32_t n = 160, float value = 0.1f, float level = 0.5f) {
    return emit(std::vector<float>(n, value), level);
  }
  PcmBufferPtr emit(const std::vector<float>& samples, float level = 0.5f) {
    const auto n = static_cast<uint32_t>(samples.size());
    auto b = std::make_shared<PcmBuffer>(AudioFormat::float32(16000, 1), n);
    std::copy(samples.begin(), samples.end(), b->floatChannel(0));
    b->setFrameLength(n);
    BufferCallback onBuffer;
    LevelCallback onLevel;
    {
      std::lock_guard l(m_);
      if (!running_) return b;
      recorded_.insert(recorded_.end(), samples.begin(), samples.end());
      onBuffer = onBuffer_;
      onLevel = onLevel_;
    }
    if (onLevel) onLevel(level);
    if (onBuffer) onBuffer(b);
    return b;
  }

  std::atomic<int> starts{0}, stops{0}, conditions{0}, arms{0}, disarms{0};

private:
  std::mutex m_;
  std::function<void()> afterCondition_;
  BufferCallback onBuffer_;
  LevelCallback onLevel_;
  bool running_ = false;
  std::vector<float> recorded_;
};

class FakeLiveRecognizer final : public LiveRecognizer {
public:
  std::function<bool()> onStart = [] { return true; };
  std::function<std::string()> onFinish;
  std::function<void()> onCancel;
  std::string text;  // currentText, and the final text unless onFinish says otherwise

  void setOnLive(std::function<void(const LiveTranscript&)> cb) override {
    std::lock_guard l(m_);
    onLive_ = std::move(cb);
  }
  std::string currentText() const override {
    std::lock_guard l(m_);
    return text;
  }
  bool start(const std::string&, const std::vector<std::string>&) override {
    ++starts;
    return onStart();
  }
  void feed(const PcmBufferPtr& b) override {
    std::lock_guard l(m_);
    fed.push_back(b);
  }
  std::string finish() override {
    ++finishes;
    if (onFinish) return onFinish();
    return currentText();
  }
  void cancel() override {
    ++cancels;
    if (onCancel) onCancel();
  }
  bool hasOnLive() {
    std::lock_guard l(m_);
    return onLive_ != nullptr;
  }
  void say(const LiveTranscript& t) {
    std::function<void(const LiveTranscript&)> cb;
    {
      std::lock_guard l(m_);
      text = t.full();
      cb = onLive_;
    }
    if (cb) cb(t);
  }
  std::vector<PcmBufferPtr> fedBuffers() {
    std::lock_guard l(m_);
    return fed;
  }

  std::atomic<int> starts{0}, finishes{0}, cancels{0};

private:
  mutable std::mutex m_;
  std::function<void(const LiveTranscript&)> onLive_;
  std::vector<PcmBufferPtr> fed;
};

}  // namespace quorvin::testing
