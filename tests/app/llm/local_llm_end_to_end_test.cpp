// The service with its real runtime: a model comes from a hub on loopback into the hub
// cache, loads into llama.cpp and refines dictations, reusing the processed prompt.
#include <gtest/gtest.h>

#include "app/llm_core/llama_llm_runtime.h"
#include "app/llm_core/local_llm_core.h"
#include "base/atomic_file.h"
#include "fakes/manual_main_loop.h"
#include "runtime/hub/fake_hub.h"
#include "runtime/llm/tiny_gguf.h"

namespace murvel::llmcore {
namespace {

namespace fs = std::filesystem;

TEST(LocalLLMEndToEnd, DownloadLoadAndRefineOnATinyModel) {
  fs::path root = fs::temp_directory_path() / ("murvel-llm-e2e-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // The pins of first use go into the test's own data folder.
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  fs::path modelFile = root / "tiny.gguf";
  murvel::testing::writeTinyModel(modelFile, {});

  hub::testing::FakeHub fakeHub;
  hub::testing::FakeRepo repo;
  // The engine whose size the engine list leaves open: the tiny model stands in for its file.
  const auto model = *engineModel(LocalLLMEngineID::mlxGemma3_4B);
  ASSERT_FALSE(model.size);
  repo.files[model.file] = hub::testing::FakeFile{};
  repo.files[model.file].content = *readFile(modelFile);
  fakeHub.put(model.repository, repo);

  hub::HubConfig hubConfig;
  hubConfig.endpoint = fakeHub.endpoint();
  hubConfig.cacheFolder = root / "hub";
  hubConfig.offline = false;
  llm::ModelOptions options;
  options.threads = 2;
  options.contextLength = 2048;
  murvel::testing::ManualMainLoop loop;
  LocalLLMCore core(loop, std::make_shared<LlamaLlmRuntime>(hubConfig, options));
  core.setThreadLimit(2);

  std::vector<ModelState> seen;
  core.onChange = [&](LocalLLMCore::Property p) {
    if (p == LocalLLMCore::Property::states) seen.push_back(core.state(LocalLLMEngineID::mlxGemma3_4B));
  };
  bool loaded = false;
  core.downloadOrLoad(LocalLLMEngineID::mlxGemma3_4B, [&] { loaded = true; });
  for (int i = 0; i < 3000 && !loaded; ++i) {
    loop.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(loaded);
  ASSERT_EQ(core.state(LocalLLMEngineID::mlxGemma3_4B).kind(), ModelState::Kind::ready)
      << core.state(LocalLLMEngineID::mlxGemma3_4B).message();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), ModelState::downloading(0.02));
  EXPECT_TRUE(
      fs::exists(root / "hub" / "models--ggml-org--gemma-3-4b-it-qat-GGUF" / "snapshots" / repo.commit / model.file));

  auto refine = [&](const std::string& raw) {
    RefineRequest r;
    r.rawTranscript = raw;
    r.mode = MurvelMode::builtInModes()[1];
    r.settings.activeEngine = LocalLLMEngineID::mlxGemma3_4B;
    r.settings.language = LanguagePreference::german;
    std::optional<RefinementResult> out;
    core.refine(r, [&](RefinementResult res) { out = res; });
    for (int i = 0; i < 3000 && !out; ++i) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(out);
    return out.value_or(RefinementResult{});
  };
  auto first = refine("ich komme am montag nein am dienstag");
  EXPECT_EQ(first.usedEngineName, "Optimal (Empfohlen)");
  EXPECT_FALSE(first.text.empty());  // the random answer, or the cleaned text when the sanitiser refuses it
  EXPECT_FALSE(core.lastUsedKVCache());
  auto second = refine("und dann bringe ich die unterlagen mit");
  EXPECT_EQ(second.usedEngineName, "Optimal (Empfohlen)");
  EXPECT_TRUE(core.lastUsedKVCache());
  EXPECT_EQ(core.prefixSessionCount(), 1u);

  // A prefill at the dictation's start, of this prompt or of another mode's, leaves the
  // answer as it was.
  for (const auto& mode : {MurvelMode::builtInModes()[1], MurvelMode::builtInModes()[2]}) {
    PrefillRequest known;
    known.mode = mode;
    known.settings.activeEngine = LocalLLMEngineID::mlxGemma3_4B;
    known.settings.language = LanguagePreference::german;
    core.prefill(known);
    auto again = refine("ich komme am montag nein am dienstag");
    EXPECT_EQ(again.text, first.text) << mode.name;
    EXPECT_TRUE(core.lastUsedKVCache());
  }

  core.unloadCurrentMLX();
  fs::remove_all(root);
}

}  // namespace
}  // namespace murvel::llmcore
