// The text engines' core on a fake runtime and a main loop the test runs by hand: a
// folder of its own per test, requests in the casual mode unless given.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/llm_core/local_llm_core.h"
#include "fakes/fake_llm_runtime.h"
#include "fakes/manual_main_loop.h"

namespace murvel::llmcore::coretest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using E = LocalLLMEngineID;
using K = ModelState::Kind;
using murvel::testing::FakeLlmRuntime;
using murvel::testing::ManualMainLoop;

// Both helpers pick a mode by its position in builtInModes(). If that list is reordered, the tests
// run in another mode without any compile error.
inline const MurvelMode& standardMode() { return MurvelMode::builtInModes()[0]; }
inline const MurvelMode& casualMode() { return MurvelMode::builtInModes()[1]; }

// Joins n copies with single blanks, so words(3) is "wort wort wort". With n at zero or below, the
// result is empty.
inline std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? " wort" : "wort";
  return s;
}

class LlmCoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process ID keeps test processes that run side by side apart, and the test name does so
    // within one process. IDs can recur, so remains of an earlier run are removed before use.
    root = fs::temp_directory_path() / ("murvel-llmcore-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    rt = std::make_shared<FakeLlmRuntime>(root);
    core = std::make_unique<LocalLLMCore>(loop, rt);
  }
  void TearDown() override {
    // The core goes before its folder is deleted, so it cannot touch files that are vanishing
    // under it.
    core.reset();
    fs::remove_all(root);
  }

  RefineRequest request(std::string raw, E engine, const MurvelMode& mode = casualMode()) {
    RefineRequest r;
    r.rawTranscript = std::move(raw);
    r.mode = mode;
    r.settings.activeEngine = engine;
    // A fixed language keeps the expected texts independent of language detection.
    r.settings.language = LanguagePreference::german;
    return r;
  }

  // Starts a refinement; the result is there once the loop has run.
  std::shared_ptr<std::optional<RefinementResult>> start(RefineRequest r) {
    // The callback and the caller share ownership of the slot, so a result that arrives after the
    // caller has let go still has a place to be written.
    auto out = std::make_shared<std::optional<RefinementResult>>();
    core->refine(std::move(r), [out](RefinementResult res) { *out = std::move(res); });
    return out;
  }
  // Works only where the answer comes without further help: no model is needed, or autoAnswer is
  // set. Otherwise the check fails, and an empty result is returned instead of reading an empty
  // optional.
  RefinementResult run(RefineRequest r) {
    auto out = start(std::move(r));
    loop.runPending();
    EXPECT_TRUE(out->has_value());
    return out->value_or(RefinementResult{});
  }

  // Loads from disk: the first loop run starts the load, the second delivers its end. The load
  // finished is the newest one, so the engine must not be loaded already, as that would start
  // none. The ASSERT leaves only this helper, and the calling test goes on.
  void loadEngine(E engine) {
    rt->placeModel(engine);
    core->downloadOrLoad(engine);
    loop.runPending();
    rt->finishLoad(rt->loads.size() - 1, true);
    loop.runPending();
    ASSERT_EQ(core->loadedEngineID(), engine);
  }

  fs::path root;
  // Members are destroyed in reverse order, so the loop and the runtime, declared before the core,
  // outlive it even if TearDown did not run.
  ManualMainLoop loop;
  std::shared_ptr<FakeLlmRuntime> rt;
  std::unique_ptr<LocalLLMCore> core;
};

}  // namespace murvel::llmcore::coretest
