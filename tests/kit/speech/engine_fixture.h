// A speech engine over fake callbacks in a temporary data folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/speech/parakeet_engine.h"

namespace quorvin::testing {

namespace fs = std::filesystem;

class Gate;

class FakeRecogniser : public SpeechRecogniser {
public:
  std::string reply = " hallo welt \n";
  std::shared_ptr<Gate> transcribing;  // when set, each transcription waits for it
  std::atomic<int> started{0};
  std::atomic<int> cleanups{0};
  std::mutex m;
  std::vector<std::vector<float>> inputs;
  std::vector<std::optional<std::string>> languages;
  int decoderLayerCount() override { return 2; }
  std::string transcribe(const std::vector<float>& samples, DecoderState& state,
                         const std::optional<std::string>& language) override {
    EXPECT_EQ(state.layers, 2);
    ++started;
    waitFor(transcribing);
    std::lock_guard lock(m);
    inputs.push_back(samples);
    languages.push_back(language);
    return reply;
  }
  void cleanup() override { ++cleanups; }

private:
  static void waitFor(const std::shared_ptr<Gate>& gate);
};

// A one-shot gate a fake callback can wait on.
class Gate {
public:
  void open() {
    std::lock_guard l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return open_; });
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

inline void FakeRecogniser::waitFor(const std::shared_ptr<Gate>& gate) {
  if (gate) gate->wait();
}

inline std::string describeStatus(const SpeechPackStatus& s) {
  switch (s.kind()) {
    case SpeechPackStatus::Kind::notLoaded: return "notLoaded";
    case SpeechPackStatus::Kind::ready: return "ready";
    case SpeechPackStatus::Kind::loading: return "loading(" + std::to_string(*s.progress()).substr(0, 4) + ")";
    case SpeechPackStatus::Kind::failed: return "failed(" + std::to_string(*s.progress()).substr(0, 4) + ")";
  }
  return "?";
}

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/murvel-engine-XXXXXX";
    data_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    root_ = data_ / "Murvel" / "Models";
    ParakeetEngine::setFreeSpaceProbe([this](const fs::path& folder) {
      std::lock_guard l(seenLock);
      measuredFolders.push_back(folder);
      return freeMB.load();
    });
  }
  void TearDown() override {
    ParakeetEngine::setFreeSpaceProbe(nullptr);
    fs::remove_all(data_);
    unsetenv("XDG_DATA_HOME");
  }

  // Builds the engine; the fakes below decide what the runtime does.
  std::unique_ptr<ParakeetEngine> makeEngine(bool allowsDownload = true,
                                             SpeechPackSource source = SpeechPackSource::huggingFace(),
                                             std::shared_ptr<SpeechPackDelivery> delivery = nullptr) {
    auto engine = std::make_unique<ParakeetEngine>(
        root_, allowsDownload, std::move(source), std::move(delivery),
        [this](const fs::path& p) {
          EXPECT_EQ(p.filename(), "parakeet-v3");
          return complete.load();
        },
        [this](bool allowed) { networkCalls.push_back(allowed); },
        [this](const fs::path& folder) -> RecogniserPtr {
          EXPECT_EQ(folder.filename(), "parakeet-tdt-0.6b-v3");
          ++localLoads;
          if (localGate) localGate->wait();
          if (localFails) throw std::runtime_error("broken model file");
          return recogniser;
        },
        [this](const fs::path&, const ProgressCallback& progress) -> RecogniserPtr {
          ++downloads;
          keptProgress = progress;
          for (double x : downloadProgress) progress(x);
          if (downloadFails) throw std::runtime_error("connection lost");
          complete = true;
          return recogniser;
        },
        [this](const fs::path& pack, const fs::path& root) {
          ++installs;
          if (installFails) throw std::runtime_error("copy failed");
          fs::create_directories(root / "parakeet-tdt-0.6b-v3");
          (void)pack;
        });
    engine->observe([this](const SpeechPackStatus& s) {
      std::lock_guard l(seenLock);
      seen.push_back(describeStatus(s));
    });
    clearSeen();
    return engine;
  }

  std::vector<std::string> takeSeen() {
    std::lock_guard l(seenLock);
    auto out = seen;
    seen.clear();
    return out;
  }
  void clearSeen() { takeSeen(); }

  fs::path data_, root_;
  std::atomic<std::int64_t> freeMB{50000};
  std::vector<fs::path> measuredFolders;  // the folders the free-space probe was asked about
  std::atomic<bool> complete{false}, localFails{false}, downloadFails{false}, installFails{false};
  std::atomic<int> localLoads{0}, downloads{0}, installs{0};
  std::shared_ptr<Gate> localGate;
  std::vector<double> downloadProgress{0.2, 0.6};
  // The last download's progress callback: a report may still come after the download.
  ProgressCallback keptProgress;
  std::vector<bool> networkCalls;
  std::shared_ptr<FakeRecogniser> recogniser = std::make_shared<FakeRecogniser>();
  std::mutex seenLock;
  std::vector<std::string> seen;
};

}  // namespace quorvin::testing
