// The hybrid transcriber on the real Parakeet runtime with the small reference model.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "fakes/fake_live_dictation.h"
#include "kit/speech/parakeet_engine.h"
#include "kit/speech/parakeet_runtime.h"
#include "kit/speech/quorvin_transcriber.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

std::vector<float> readWav(const fs::path& p) {
  const std::string bytes = *murvel::readFile(p);
  std::vector<float> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) |
                                                              (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    samples.push_back(static_cast<float>(v) / 32768.0f);
  }
  return samples;
}

TEST(QuorvinTranscriberParakeetTest, KeyboardDictationWithoutLiveTextGetsTheEnginesText) {
  const fs::path reference = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(reference / "models" / "small-v3-a-q8_0.bin")) << reference;
  const fs::path root = fs::path(::testing::TempDir()) / ("kit-parakeet-" + murvel::Uuid::random().str());
  const fs::path folder = root / ParakeetEngine::modelFolderName;
  fs::create_directories(folder);
  for (const auto& name : ParakeetRuntime::requiredFiles())
    fs::copy_file(reference / "models" / "small-v3-a-q8_0.bin", folder / name);

  auto engine = std::make_shared<ParakeetEngine>(
      root, true, SpeechPackSource::huggingFace(), nullptr,
      [](const fs::path& p) { return ParakeetRuntime().isComplete(p); }, [](bool) {},
      [](const fs::path& f) { return ParakeetRuntime(nullptr, 2).loadFromFolder(f); },
      [](const fs::path&, const ProgressCallback&) -> RecogniserPtr { throw std::runtime_error("no downloads here"); },
      [](const fs::path&, const fs::path&) {});
  ASSERT_FALSE(engine->status().isReady());

  auto source = std::make_shared<testing::FakeAudioSource>();
  auto t = QuorvinTranscriber::make(engine, source, [] {
    auto r = std::make_shared<testing::FakeLiveRecognizer>();
    r->onStart = [] { return false; };  // no live text on this system
    return r;
  });
  t->beginCapture();
  source->emit(readWav(reference / "wav" / "de-short-hallo.wav"));
  // The readiness check loads the model from disk.
  EXPECT_EQ(t->startRecognition("de-DE", {}), nullptr);
  EXPECT_TRUE(engine->status().isReady());
  const auto golden = nlohmann::json::parse(*murvel::readFile(reference / "golden" / "small-v3-a-q8_0__de-short-hallo.json"));
  EXPECT_EQ(t->finish(), golden["text"].get<std::string>());
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvin
