// A speech analyser the test scripts: which locales it serves, whether assets are in
// place, and the results it gives, one by one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/speech/system_speech_transcriber.h"

namespace quorvin::testing {

class FakeSpeechAnalyzer final : public SpeechAnalyzerBackend {
public:
  class FakeModule final : public Module {
  public:
    bool installed = true;
    bool ignoresStop = false;  // a module that hangs: neither a stop nor a cancel ends its results, release() does
    std::optional<AudioFormat> format = AudioFormat::float32(16000, 1);
    std::vector<std::string> context;
    std::shared_ptr<EventStream<PcmBufferPtr>> input;
    std::atomic<int> starts{0}, finalizes{0}, cancels{0};
    std::atomic<int> resultAsks{0};  // calls of nextResult so far

    bool assetsInstalled() override { return installed; }
    std::optional<AudioFormat> bestAudioFormat() override { return format; }
    void setContext(const std::vector<std::string>& words) override { context = words; }
    void start(std::shared_ptr<EventStream<PcmBufferPtr>> in) override {
      ++starts;
      input = std::move(in);
    }
    std::optional<Result> nextResult() override {
      ++resultAsks;
      std::unique_lock l(m_);
      cv_.wait(l, [&] { return ended_ || !results_.empty(); });
      if (results_.empty()) return std::nullopt;
      Result r = results_.front();
      results_.pop_front();
      return r;
    }
    void finalizeAndFinishThroughEndOfInput() override {
      ++finalizes;
      end();
    }
    void cancelAndFinishNow() override {
      ++cancels;
      if (!ignoresStop) end();
    }
    void stopResults() override {
      if (!ignoresStop) end();
    }
    void release() { end(); }

    void give(Result r) {
      {
        std::lock_guard l(m_);
        results_.push_back(std::move(r));
      }
      cv_.notify_all();
    }
    // Waits until every given result was taken.
    void drained() {
      for (int i = 0; i < 1000; ++i) {
        {
          std::lock_guard l(m_);
          if (results_.empty()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }

  private:
    void end() {
      {
        std::lock_guard l(m_);
        ended_ = true;
      }
      cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Result> results_;
    bool ended_ = false;
  };

  class FakeInstallation final : public Installation {
  public:
    explicit FakeInstallation(std::atomic<int>& runs) : runs_(runs) {}
    void downloadAndInstall(const std::function<void(double)>&) override { ++runs_; }

  private:
    std::atomic<int>& runs_;
  };

  bool speechTranscriberAvailable = true;
  std::vector<std::string> served;  // locales the general module serves
  bool assetsInstalled = true;
  std::optional<AudioFormat> format = AudioFormat::float32(16000, 1);
  std::atomic<int> requests{0}, installs{0};
  std::mutex m;
  std::shared_ptr<FakeModule> lastModule;
  std::function<void()> onLocaleLookup;  // runs inside the engine choice

  bool isSpeechTranscriberAvailable() override { return speechTranscriberAvailable; }
  std::optional<std::string> supportedLocale(Engine e, const std::string& locale) override {
    if (onLocaleLookup) onLocaleLookup();
    if (e != Engine::speechTranscriber) return std::nullopt;
    for (const auto& s : served)
      if (s == locale) return s;
    return std::nullopt;
  }
  std::shared_ptr<Module> makeModule(Engine, const std::string&) override {
    auto module = std::make_shared<FakeModule>();
    module->installed = assetsInstalled;
    module->format = format;
    std::lock_guard l(m);
    lastModule = module;
    return module;
  }
  void reserve(const std::string&) override {}
  std::shared_ptr<Installation> installationRequest(Engine, const std::string&) override {
    ++requests;
    return std::make_shared<FakeInstallation>(installs);
  }
  std::shared_ptr<FakeModule> module() {
    std::lock_guard l(m);
    return lastModule;
  }
};

}  // namespace quorvin::testing
