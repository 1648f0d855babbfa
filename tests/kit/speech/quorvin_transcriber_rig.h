// What the hybrid transcriber's tests share: the diagnostic lines and log entries a test
// reads back, and a transcriber over the scripted microphone and live recogniser.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "fakes/fake_live_dictation.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/system_log.h"
#include "kit/speech/quorvin_transcriber.h"

namespace quorvin::testing {

// The diagnostic lines recorded after construction, without their time stamps.
class Notes {
public:
  Notes() : marker_("test mark " + murvel::Uuid::random().str()) { Diagnostics::note(marker_); }
  std::vector<std::string> lines() const {
    auto all = Diagnostics::recentEvents(Diagnostics::ringCapacity);
    std::vector<std::string> out;
    bool after = false;
    for (auto& l : all) {
      std::string text = l.substr(l.find(' ') + 1);
      if (after) out.push_back(text);
      if (text == marker_) after = true;
    }
    return out;
  }
  bool has(const std::string& line) const {
    auto l = lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  bool waitFor(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(3)) const {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (has(line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

private:
  std::string marker_;
};

// Entries of the system log while it lives.
class LogCapture {
public:
  LogCapture() {
    SystemLog::setSink([this](const LogEntry& e) {
      std::lock_guard l(m_);
      entries_.push_back(e);
    });
  }
  ~LogCapture() { SystemLog::setSink(nullptr); }
  std::vector<std::string> messages(LogLevel level, const std::string& category = "speech") {
    std::lock_guard l(m_);
    std::vector<std::string> out;
    for (auto& e : entries_)
      if (e.level == level && e.category == category) out.push_back(e.message);
    return out;
  }

private:
  std::mutex m_;
  std::vector<LogEntry> entries_;
};

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

struct Rig {
  std::shared_ptr<FakeAudioSource> source = std::make_shared<FakeAudioSource>();
  std::mutex m;
  std::vector<std::shared_ptr<FakeLiveRecognizer>> made;
  std::function<void(FakeLiveRecognizer&)> configure = [](FakeLiveRecognizer&) {};
  std::atomic<bool> engineReady{true};
  std::function<std::optional<std::string>(const std::vector<float>&)> write = [](const std::vector<float>&) {
    return std::optional<std::string>("Endtext");
  };
  std::function<bool()> ready = [] { return true; };
  std::mutex writes;
  std::vector<std::vector<float>> written;
  std::vector<std::string> languages;
  QuorvinTranscriber::Limits limits = shortLimits();
  std::shared_ptr<QuorvinTranscriber> t;

  static QuorvinTranscriber::Limits shortLimits() {
    QuorvinTranscriber::Limits l;
    l.liveStart = std::chrono::milliseconds(200);
    l.liveFinish = std::chrono::milliseconds(200);
    l.liveCancel = std::chrono::milliseconds(200);
    l.finalPassFloor = std::chrono::milliseconds(300);
    l.afterFinal = std::chrono::milliseconds(25);
    l.finalWriterWait = std::chrono::milliseconds(200);
    return l;
  }

  void build() {
    t = QuorvinTranscriber::make([this] { return engineReady.load(); }, source,
                                 [this] {
                                   auto r = std::make_shared<FakeLiveRecognizer>();
                                   configure(*r);
                                   std::lock_guard l(m);
                                   made.push_back(r);
                                   return r;
                                 },
                                 [this](const std::vector<float>& s, const std::string& lang) {
                                   {
                                     std::lock_guard l(writes);
                                     written.push_back(s);
                                     languages.push_back(lang);
                                   }
                                   return write(s);
                                 },
                                 [this] { return ready(); }, limits);
  }
  std::shared_ptr<FakeLiveRecognizer> recognizer(size_t i) {
    std::lock_guard l(m);
    return i < made.size() ? made[i] : nullptr;
  }
  size_t recognizers() {
    std::lock_guard l(m);
    return made.size();
  }
};

}  // namespace quorvin::testing
