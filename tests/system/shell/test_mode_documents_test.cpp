// The benchmark and file test modes of the real application, offscreen, in a home of their
// own: the tiny speech model of the repository and a tiny Gemma-shaped GGUF chat model lie
// where the application looks for them, so the documents' recognition and refinement keys
// come from runs of the speech engine and of llama.cpp.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <set>

#include "app/llm_core/engine_models.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "base/uuid.h"
#include "core/workspace/workspace_data.h"
#include "core/workspace/workspace_store.h"
#include "kit/speech/parakeet_runtime.h"
#include "runtime/llm/tiny_gguf.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using json::Json;

std::set<std::string> keysOf(const Json& doc) {
  std::set<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.insert(it.key());
  return keys;
}

class TestModeDocuments : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path speech = fs::path(MURVEL_TEST_DATA_DIR) / "parakeet" / "models" / "small-v3-a-q8_0.bin";
    ASSERT_TRUE(fs::exists(speech)) << speech;
    const fs::path models = product() / "Models" / "parakeet-tdt-0.6b-v3";
    fs::create_directories(models);
    for (const auto& name : quorvin::ParakeetRuntime::requiredFiles()) fs::copy_file(speech, models / name);
    // A file placed by hand in the application's own model folder counts as on disk.
    const auto gemma = llmcore::engineModel(LocalLLMEngineID::mlxGemma3_4B);
    ASSERT_TRUE(gemma);
    const fs::path file = home / "cache" / "Murvel" / "models" / gemma->repository / gemma->file;
    fs::create_directories(file.parent_path());
    testing::TinyModelShape shape;
    shape.flavour = testing::TinyFlavour::gemma3;
    testing::writeTinyModel(file, shape);
  }
  void TearDown() override { fs::remove_all(home); }

  fs::path product() const { return home / "data" / "Murvel"; }

  void saveWorkspace(LocalLLMEngineID engine) {
    MurvelWorkspaceData w;
    w.settings.activeEngine = engine;
    w.settings.language = LanguagePreference::german;
    w.settings.enableICloudSync = false;
    w.settings.hasCompletedOnboarding = true;
    ASSERT_TRUE(MurvelStore(product() / "workspace-v2.json").save(w));
  }

  // The application with these arguments until it ends by itself; its exit code. What it
  // wrote to the console lands in `console`.
  int run(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
    env.insert("HF_HUB_CACHE", QString::fromStdString((home / "hub").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Two CPUs: the engines then run on one thread each, which do not wait on each other
    // when the machine is busy with other work, so the refinements finish within their
    // time limit.
    process.setChildProcessModifier([] {
      cpu_set_t allowed, two;
      CPU_ZERO(&two);
      if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
      for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
        if (CPU_ISSET(c, &allowed)) {
          CPU_SET(c, &two);
          ++taken;
        }
      sched_setaffinity(0, sizeof(two), &two);
    });
    process.start(QStringLiteral(MURVEL_BINARY_DIR "/bin/murvel"), arguments);
    if (!process.waitForFinished(240000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "the application did not end";
    }
    console = process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  fs::path home = fs::temp_directory_path() / ("murvel-test-modes-" + Uuid::random().str());
  std::string console;
};

TEST_F(TestModeDocuments, TheBenchmarkRecognisesTwiceAndRefinesWithTheChosenEngine) {
  // The stored engine is another one: the quality check runs on a copy that names the
  // chosen engine, and nothing is saved.
  saveWorkspace(LocalLLMEngineID::fastCleanOnly);
  const std::string before = *readFile(product() / "workspace-v2.json");
  const QString wav = MURVEL_TEST_DATA_DIR "/parakeet/wav/de-short-hallo.wav";
  const fs::path out = home / "bench.json";
  ASSERT_EQ(run({"--benchmark-e2e", wav, "--engine=gemma4b", QString::fromStdString("--out=" + out.string())}), 0)
      << console;

  const Json doc = json::parse(*readFile(out));
  EXPECT_EQ(keysOf(doc), (std::set<std::string>{"parakeetLoadMs", "audioSamples", "audioSeconds", "asrFirstText",
                                                "asrFirstMs", "asrWarmText", "asrWarmMs", "mlxLoadMs", "llmSamples"}))
      << doc;
  EXPECT_TRUE(doc["parakeetLoadMs"].is_number_integer());
  EXPECT_TRUE(doc["mlxLoadMs"].is_number_integer());
  ASSERT_TRUE(doc["audioSamples"].is_number_integer());
  EXPECT_GT(doc["audioSamples"].get<std::int64_t>(), 16000);
  EXPECT_TRUE(doc["audioSeconds"].is_number_float());
  EXPECT_DOUBLE_EQ(doc["audioSeconds"].get<double>(), doc["audioSamples"].get<double>() / 16000.0);
  EXPECT_FALSE(doc["asrFirstText"].get<std::string>().empty());
  EXPECT_EQ(doc["asrFirstText"], doc["asrWarmText"]);
  EXPECT_TRUE(doc["asrFirstMs"].is_number_integer());
  EXPECT_TRUE(doc["asrWarmMs"].is_number_integer());

  // One check's five samples, each answered by the loaded model. They come from the
  // second check: every prompt was processed in the first one and is reused.
  ASSERT_TRUE(doc["llmSamples"].is_array());
  ASSERT_EQ(doc["llmSamples"].size(), 5u) << doc["llmSamples"];
  std::set<std::string> labels;
  for (const Json& s : doc["llmSamples"]) {
    EXPECT_EQ(keysOf(s), (std::set<std::string>{"label", "input", "output", "ms", "engine", "kvCacheHit"}));
    labels.insert(s["label"].get<std::string>());
    EXPECT_FALSE(s["input"].get<std::string>().empty());
    EXPECT_TRUE(s["output"].is_string());
    EXPECT_TRUE(s["ms"].is_number_integer());
    EXPECT_EQ(s["engine"], "Optimal (Empfohlen)") << s;
    EXPECT_EQ(s["kvCacheHit"], true) << s;
  }
  EXPECT_EQ(labels.size(), 5u);
  EXPECT_NE(console.find("llm.model.loaded engine=mlx-community/gemma-3-4b-it-qat-4bit"), std::string::npos)
      << console;
  EXPECT_EQ(*readFile(product() / "workspace-v2.json"), before);
}

TEST_F(TestModeDocuments, TheFileTestTranscribesAndSummarisesWithTheModelOnDisk) {
  saveWorkspace(LocalLLMEngineID::mlxGemma3_4B);
  const std::string before = *readFile(product() / "workspace-v2.json");
  const fs::path audio = home / "besprechung.wav";
  fs::copy_file(MURVEL_TEST_DATA_DIR "/parakeet/wav/de-long-9s.wav", audio);
  const fs::path out = home / "file.json";
  ASSERT_EQ(run({QString::fromStdString("--test-file=" + audio.string()),
                 QString::fromStdString("--out=" + out.string())}),
            0)
      << console;

  const Json doc = json::parse(*readFile(out));
  EXPECT_EQ(keysOf(doc), (std::set<std::string>{"status", "fileName", "audioSeconds", "asrMs", "transcript", "summary",
                                                "summaryMs", "summaryEngine"}))
      << doc;
  EXPECT_EQ(doc["status"], "idle");
  EXPECT_EQ(doc["fileName"], "besprechung.wav");
  ASSERT_TRUE(doc["audioSeconds"].is_number_float());
  EXPECT_NEAR(doc["audioSeconds"].get<double>(), 146212.0 / 16000.0, 0.01);
  EXPECT_TRUE(doc["asrMs"].is_number_integer());
  EXPECT_FALSE(doc["transcript"].get<std::string>().empty());
  // Summarised by the model the mode loaded.
  EXPECT_EQ(doc["summaryEngine"], "Optimal (Empfohlen)") << doc;
  ASSERT_TRUE(doc["summaryMs"].is_number_integer());
  EXPECT_GT(doc["summaryMs"].get<std::int64_t>(), 0);
  EXPECT_TRUE(doc["summary"].is_string());
  EXPECT_NE(console.find("llm.model.loaded engine=mlx-community/gemma-3-4b-it-qat-4bit"), std::string::npos)
      << console;
  EXPECT_EQ(*readFile(product() / "workspace-v2.json"), before);

  // A document that cannot be written ends the process with a failure.
  std::error_code ec;
  fs::remove(out, ec);
  EXPECT_EQ(run({QString::fromStdString("--test-file=" + audio.string()),
                 QString::fromStdString("--out=" + (home / "missing" / "file.json").string())}),
            1)
      << console;
  EXPECT_FALSE(fs::exists(home / "missing"));
}

TEST_F(TestModeDocuments, AHostileFileEndsTheFileTestWithItsStatus) {
  saveWorkspace(LocalLLMEngineID::mlxGemma3_4B);
  const fs::path hostile = fs::path(MURVEL_TEST_DATA_DIR) / "media" / "hostile";
  const fs::path out = home / "file.json";
  // Frames that switch from two channels to one once crashed the process (status 139,
  // nothing written); the file decodes, and the document says how the job ended.
  ASSERT_EQ(run({QString::fromStdString("--test-file=" + (hostile / "mp3-swr-null-588B.mp3").string()),
                 QString::fromStdString("--out=" + out.string())}),
            0)
      << console;
  Json doc = json::parse(*readFile(out));
  // A sixth of a second of noise: recognised as some words or as none.
  EXPECT_TRUE(doc["status"] == "idle" || doc["status"] == "error(\"Keine Sprache in der Datei erkannt.\")") << doc;

  // A header claiming a rate of 1.4 GHz ends the job with the decode error.
  fs::remove(out);
  ASSERT_EQ(run({QString::fromStdString("--test-file=" + (hostile / "aiff-huge-rate-60B.aiff").string()),
                 QString::fromStdString("--out=" + out.string())}),
            0)
      << console;
  doc = json::parse(*readFile(out));
  EXPECT_EQ(doc["status"],
            "error(\"Fehler bei aiff-huge-rate-60B.aiff: Audioformat konnte nicht initialisiert werden.\")")
      << doc;
}

}  // namespace
}  // namespace murvel
