// The benchmark and file test modes: the engine argument, the textual forms, the reader
// of audio files, the document's writing, and the documents of failed steps (the documents
// of runs that succeed come from the real application, in the system tests).
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/engine/local_llm_service.h"
#include "app/shell/test_modes.h"
#include "app/state/state_fixture.h"
#include "base/atomic_file.h"
#include "base/wav.h"
#include "fakes/fake_llm_runtime.h"
#include "fakes/run_task.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using E = LocalLLMEngineID;
using json::Json;

TEST(TestModes, TheFirstEngineArgumentChoosesExactly) {
  const struct {
    std::vector<std::string> args;
    E engine;
  } cases[] = {
      {{"murvel", "--benchmark-e2e", "a.wav"}, E::mlxQwen3_4B},
      {{"--engine=qwen3"}, E::mlxQwen3_4B},
      {{"--engine=gemma4b"}, E::mlxGemma3_4B},
      {{"--engine=GEMMA4B"}, E::mlxQwen3_4B},
      {{"--engine=gemma1b"}, E::mlxGemma3_1B},
      {{"--engine=qwen17b"}, E::mlxQwen3_1_7B},
      {{"--engine=qwen25"}, E::mlxQwen25_3B},
      {{"--engine=qwen25", "--engine=gemma1b"}, E::mlxQwen25_3B},
      {{"--engine=--engine=gemma1b"}, E::mlxGemma3_1B},
      {{"--engine="}, E::mlxQwen3_4B},
      {{"-engine=gemma1b"}, E::mlxQwen3_4B},
  };
  for (const auto& c : cases) EXPECT_EQ(benchmarkEngine(c.args), c.engine) << ::testing::PrintToString(c.args);
}

TEST(TestModes, TextualFormsOfTheStates) {
  using M = llmcore::ModelState;
  using S = FileTranscriptionService::Status;
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {textualForm(M::notDownloaded()), "notDownloaded"},
      {textualForm(M::downloadedNotLoaded()), "downloadedNotLoaded"},
      {textualForm(M::loading()), "loading"},
      {textualForm(M::downloading(0.5)), "downloading(progress: 0.5)"},
      {textualForm(M::downloading(0.02)), "downloading(progress: 0.02)"},
      {textualForm(M::downloading(1.0)), "downloading(progress: 1)"},
      {textualForm(M::ready(812)), "ready(loadMs: 812)"},
      {textualForm(M::failed("Netz \"weg\"\\\n")), "failed(\"Netz \\\"weg\\\"\\\\\\n\")"},
      {textualForm(M::failed(std::string("a\x01z"))), "failed(\"a\\u{1}z\")"},
      {textualForm(S::idle()), "idle"},
      {textualForm(S::decoding("a.mp3")), "decoding(fileName: \"a.mp3\")"},
      {textualForm(S::transcribing("a.mp3", 2, 5)), "transcribing(fileName: \"a.mp3\", chunk: 2, totalChunks: 5)"},
      {textualForm(S::summarizing("ä.wav")), "summarizing(fileName: \"ä.wav\")"},
      {textualForm(S::error("Keine Audiospur in dieser Datei gefunden.")),
       "error(\"Keine Audiospur in dieser Datei gefunden.\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

class TestModeFiles : public ::testing::Test {
protected:
  void SetUp() override {
    uitest::ensureGuiApplication();
    folder = fs::temp_directory_path() / ("murvel-modes-" + Uuid::random().str());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // A WAV of 16-bit integer samples.
  fs::path pcm16(const std::string& name, const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000) {
    std::string data = pcm16MonoWavHeader(static_cast<std::uint32_t>(samples.size() * 2), rate);
    data.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    writeFileAtomically(folder / name, data);
    return folder / name;
  }
  // A WAV of 32-bit float samples, interleaved.
  fs::path float32(const std::string& name, const std::vector<float>& samples, std::uint32_t rate, std::uint16_t channels) {
    auto u32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 4);
    std::string d = "RIFF";
    u32(d, 36 + bytes);
    d += "WAVEfmt ";
    u32(d, 16);
    u16(d, 3);  // IEEE float
    u16(d, channels);
    u32(d, rate);
    u32(d, rate * channels * 4);
    u16(d, static_cast<std::uint16_t>(channels * 4));
    u16(d, 32);
    d += "data";
    u32(d, bytes);
    d.append(reinterpret_cast<const char*>(samples.data()), bytes);
    writeFileAtomically(folder / name, d);
    return folder / name;
  }

  fs::path folder;
};

TEST_F(TestModeFiles, TheReaderTakesIntegerAndFloatWavAtAnyRateAndChannelCount) {
  // 16 kHz mono comes back as read.
  auto mono = loadWav16k(pcm16("mono.wav", std::vector<std::int16_t>(16000, 16384)));
  ASSERT_TRUE(mono);
  ASSERT_EQ(mono->size(), 16000u);
  EXPECT_NEAR((*mono)[8000], 0.5f, 1e-4);
  auto monoFloat = loadWav16k(float32("mono-float.wav", std::vector<float>(8000, 0.25f), 16000, 1));
  ASSERT_TRUE(monoFloat);
  ASSERT_EQ(monoFloat->size(), 8000u);
  EXPECT_NEAR((*monoFloat)[4000], 0.25f, 1e-6);
  // 48 kHz stereo: a third of the frames, one channel.
  auto stereo = loadWav16k(float32("stereo.wav", std::vector<float>(48000 * 2, 0.5f), 48000, 2));
  ASSERT_TRUE(stereo);
  EXPECT_NEAR(static_cast<double>(stereo->size()), 16000.0, 64.0);
  // No file, not audio.
  EXPECT_FALSE(loadWav16k(folder / "missing.wav"));
  std::ofstream(folder / "text.wav") << "keine Audiodatei";
  EXPECT_FALSE(loadWav16k(folder / "text.wav"));
}

TEST_F(TestModeFiles, TheDocumentReplacesAPlantedLinkAndReportsAFailedWrite) {
  const fs::path victim = folder / "victim.txt";
  std::ofstream(victim) << "unberührt";
  const fs::path out = folder / "out.json";
  fs::create_symlink(victim, out);
  ASSERT_TRUE(writeTestDocument(Json{{"b", 1}, {"a", 0.5}}, out));
  EXPECT_EQ(*readFile(victim), "unberührt");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(*readFile(out), "{\n  \"a\": 0.5,\n  \"b\": 1\n}\n");
  // A folder that does not exist: nothing written, and it says so.
  EXPECT_FALSE(writeTestDocument(Json::object(), folder / "missing" / "out.json"));
}

// A language-model service whose runtime finishes every load at once (or fails it) and
// answers every refinement.
struct InstantLlm {
  explicit InstantLlm(const fs::path& root, bool loadsSucceed = true)
      : rt(std::make_shared<testing::FakeLlmRuntime>(root)), service(rt) {
    rt->autoAnswer = [](const testing::FakeLlmRuntime::Request&) { return std::optional<std::string>("Geglättet."); };
    QObject::connect(&timer, &QTimer::timeout, [this, loadsSucceed] {
      for (; finished < rt->loads.size(); ++finished) {
        if (loadsSucceed) rt->placeModel(rt->loads[finished].model.engine);
        rt->finishLoad(finished, loadsSucceed, "Netz weg");
      }
    });
    timer.start(5);
  }
  std::shared_ptr<testing::FakeLlmRuntime> rt;
  LocalLLMService service;
  QTimer timer;
  size_t finished = 0;
};

std::set<std::string> keysOf(const Json& doc) {
  std::set<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.insert(it.key());
  return keys;
}

TEST(TestModeDocuments, TheBenchmarkLeavesOutTheKeysOfFailedSteps) {
  testing::StateHarness h;
  InstantLlm llm(h.folder / "llm", false);
  h.refinement->llmService = &llm.service;
  h.speech->speechNotReady = "nicht geladen";
  h.speech->failSpeech("nicht geladen");
  h.speech->failSpeech("nicht geladen");
  const fs::path out = h.folder / "bench.json";
  ASSERT_TRUE(testing::runTask(runE2EBenchmark(*h.state, (h.folder / "missing.wav").string(), out.string(), {})));
  Json doc = json::parse(*readFile(out));
  // No audio, no recognition, an engine that is not ready.
  EXPECT_EQ(keysOf(doc), (std::set<std::string>{"mlxState", "llmSamples"}));
  EXPECT_EQ(doc["mlxState"], "failed(\"Netz weg\")");
  EXPECT_EQ(llm.rt->loads.at(0).model.engine, E::mlxQwen3_4B);

  // An empty recording counts as audio: zero samples, and recognitions that ran.
  std::string empty = pcm16MonoWavHeader(0, 16000);
  writeFileAtomically(h.folder / "empty.wav", empty);
  h.speech->speechNotReady.reset();
  h.speech->scripts.clear();
  h.speech->say("", 3);
  h.speech->say("", 2);
  ASSERT_TRUE(testing::runTask(runE2EBenchmark(*h.state, (h.folder / "empty.wav").string(), out.string(), {})));
  doc = json::parse(*readFile(out));
  EXPECT_EQ(doc["audioSamples"], 0);
  EXPECT_TRUE(doc["audioSeconds"].is_number_float());
  EXPECT_EQ(doc["asrFirstText"], "");
  EXPECT_EQ(doc["asrWarmText"], "");

  // An output that cannot be written is reported to the entry.
  EXPECT_FALSE(testing::runTask(runE2EBenchmark(*h.state, "", (h.folder / "no" / "x.json").string(), {})));
}

TEST(TestModeDocuments, TheFileTestOfAFileWithoutAudioWritesTheStatusAlone) {
  testing::StateHarness h;
  std::ofstream(h.folder / "notiz.txt") << "kein Ton";
  const fs::path out = h.folder / "file.json";
  ASSERT_TRUE(testing::runTask(runFileTranscriptionTest(*h.state, (h.folder / "notiz.txt").string(), out.string())));
  const Json doc = json::parse(*readFile(out));
  EXPECT_EQ(keysOf(doc), (std::set<std::string>{"status"}));
  EXPECT_TRUE(doc["status"].get<std::string>().starts_with("error(\"")) << doc["status"];
}

}  // namespace
}  // namespace murvel
