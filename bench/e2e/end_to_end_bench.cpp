// Key release -> text in the window, through the real application, inside scripts/test-env:
// the hotkey is held through XTest while 10 s of German speech (espeak-ng) goes into the
// private PulseAudio pipe microphone, the speech model is a random-weight Parakeet TDT
// 0.6B v3 of the real shape in Q8_0 and the text model a random-weight Qwen3-1.7B of the
// real shape in Q4_K. One warm-up dictation (it loads the models and caches the system
// prompt), then the measured ones, without refinement and with it.
//
// The application refines as it always does: drafts from the dictation, which random
// weights reject, so its figure is the plain-decoding bound. The oracle bound (every draft
// accepted) cannot be set from outside the application, so the same refinement is run once
// more in this process, plain, with the application's drafting and with the oracle draft,
// and the oracle's time takes the place of the application's refinement time.
//
//   scripts/test-env build/bin/murvel_bench_e2e [--runs 5] [--cpus N] [--hogs H]
//   (or: cmake --build build --target bench_e2e)
// --cpus N runs everything on the first N CPUs; the application then takes at most N - 2
// threads, as it does on a machine of N cores. --hogs H keeps H of those CPUs busy with
// pinned busy-loop processes the whole time, as other work on the machine would; the
// application then takes the CPUs it finds free for each job.
// Models are written once to $MURVEL_BENCH_DIR or the temporary folder.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <thread>

#include "bench_material.h"
#include "cpu_hogs.h"

#include "app/llm_core/engine_models.h"
#include "app/llm_core/local_llm_core.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "core/text/fast_cleaner.h"
#include "core/text/prompt_builder.h"
#include "core/workspace/workspace_data.h"
#include "core/workspace/workspace_store.h"
#include "kit/speech/parakeet_runtime.h"
#include "platform/x11/active_window.h"
#include "runtime/llm/chat_model.h"
#include "system/app_under_test.h"
#include "system/desktop/test_window_process.h"

// Last: Xlib defines names that Qt uses.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kHotkey = 108;  // Right Alt, the default hotkey
using bench::kSpeechSeconds;
using bench::loadAverage;
using bench::promptFor;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Run {
  double releaseToTextMs = 0;
  std::int64_t asrMs = 0, llmMs = 0;
  std::string engine;
};

struct Session {
  std::vector<Run> runs;
  std::string diagnostics;
};

bool isActive(int pid) {
  auto reader = x11::ActiveWindowReader::open();
  if (!reader) return false;
  auto w = reader->activeWindow();
  return w && w->pid == pid;
}

// Warm-up plus `runs` dictations into the test window with one application.
std::optional<Session> dictate(const bench::BenchModels& models, LocalLLMEngineID engine, const std::string& pcm, int runs,
                               Display* x) {
  testing::AppHome home("e2e-bench");
  if (!bench::placeModels(models, home.path(), engine)) return std::nullopt;
  {
    MurvelWorkspaceData w = testing::AppHome::testWorkspace(engine);
    w.settings.language = LanguagePreference::german;
    // The whole text at the release: live insertion would paste sentences while the key is held.
    w.settings.enableLiveStreamingInsert = false;
    if (!home.saveWorkspace(w)) return std::nullopt;
  }

  testing::TestWindowProcess window("Murvel Diktatziel");
  if (!window.waitForLine("READY", 10s)) return std::nullopt;
  testing::HomeProcess app(home, {testing::HomeProcess::murvel()});
  if (!home.waitForLaunch()) {
    std::cerr << home.output() << "\n";
    return std::nullopt;
  }
  window.send("activate");
  window.send("focus text");
  if (!testing::waitUntil([&] { return isActive(window.pid()); }, 10s)) return std::nullopt;

  Session session;
  for (int i = 0; i <= runs; ++i) {
    window.send("set ");
    while (window.waitForLine("TEXT:", 300ms)) {}
    const size_t before = home.savedWorkspace().history.size();
    XTestFakeKeyEvent(x, kHotkey, True, 0);
    XSync(x, False);
    std::this_thread::sleep_for(400ms);  // a suspended microphone takes a moment to start
    testing::MicrophoneFeed(pcm, true).join();
    std::this_thread::sleep_for(300ms);
    const auto released = Clock::now();
    XTestFakeKeyEvent(x, kHotkey, False, 0);
    XSync(x, False);
    std::optional<std::string> text;
    while (!text || text->empty()) {
      text = window.waitForLine("TEXT:", 300s);
      if (!text) break;
    }
    const auto arrived = Clock::now();
    if (!text) {
      std::cerr << "bench: no text arrived in " << ms(arrived - released) << " ms (the window "
                << (kill(window.pid(), 0) == 0 ? "is open" : "has ended") << ")\n" << home.output() << "\n";
      return std::nullopt;
    }
    MurvelWorkspaceData saved;
    testing::waitUntil(
        [&] {
          saved = home.savedWorkspace();
          return saved.history.size() > before;
        },
        30s);
    Run run;
    run.releaseToTextMs = ms(arrived - released);
    if (!saved.history.empty()) {
      const auto& r = saved.history.front();
      run.asrMs = r.asrMs;
      run.llmMs = r.llmMs;
      run.engine = r.engineName;
    }
    std::printf("  %s %d: release -> text %.0f ms (speech %lld ms, refinement %lld ms, by \"%s\"), load %s\n",
                i == 0 ? "warm-up" : "run", i, run.releaseToTextMs, static_cast<long long>(run.asrMs),
                static_cast<long long>(run.llmMs), run.engine.c_str(), loadAverage().c_str());
    std::fflush(stdout);
    if (i > 0) session.runs.push_back(run);
    std::this_thread::sleep_for(1500ms);
  }
  session.diagnostics = home.diagnostics();
  return session;
}

struct Figures {
  double best = 0, median = 0;
};

Figures figuresOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v.front(), v[v.size() / 2]};
}

// The application's refinement of the dictation, in this process: the same prompt and
// model, the system prompt cached; plain decoding, the application's drafting from the
// dictation, and the oracle draft (the answer itself, so every draft is accepted). The
// dictation is the spoken text, as a real speech model would hear it (the random one
// strings German words together at random); random weights never end an answer, so it
// is cut where a clean-up that repeats the dictation would end: at the dictation's own
// length in tokens (within the application's budget).
struct RefinementFigures {
  Figures plain, fromDictation, oracle;
  int generated = 0, oracleAccepted = 0, oracleDrafted = 0;
};

std::optional<RefinementFigures> refinementInProcess(const fs::path& modelFile, const std::string& dictation, int runs) {
  MurvelWorkspaceData defaults;
  const std::string cleaned = FastCleaner::clean(dictation, defaults.dictionary, defaults.snippets,
                                                 LanguagePreference::german);
  const auto p = promptFor(cleaned);
  llm::ModelOptions o;
  o.threads = llmcore::LocalLLMCore::maximumThreads();
  auto model = llm::ChatModel::load(modelFile, o);
  if (!model) return std::nullopt;
  llm::GenerationParams base;
  base.maxNewTokens = std::min(llmcore::LocalLLMCore::maxNewTokens(text::graphemeLength(cleaned)),
                               static_cast<int>(model->tokenize(cleaned).size()));
  auto cached = model->newSession(p.system, base, llm::TemplateOptions{false});
  auto warm = cached->fork();
  warm->respond(p.user).get();
  auto answer = [&](int drafts, std::vector<std::int32_t> oracle) {
    auto run = cached->fork();
    auto params = base;
    params.maxDraftTokens = drafts;
    params.draftTokens = std::move(oracle);
    run->setParams(params);
    return run->respond(p.user).get();
  };
  RefinementFigures f;
  const llm::GenerationParams defaultsOfTheApp;
  const auto oracle = answer(0, {}).tokens;
  std::vector<double> plain, fromDictation, withOracle;
  for (int i = 0; i < runs; ++i) {
    auto a = answer(0, {});
    plain.push_back(1000 * a.stats.totalSeconds);
    f.generated = a.stats.generatedTokens;
    fromDictation.push_back(1000 * answer(defaultsOfTheApp.maxDraftTokens, {}).stats.totalSeconds);
    auto o2 = answer(defaultsOfTheApp.maxDraftTokens, oracle);
    withOracle.push_back(1000 * o2.stats.totalSeconds);
    if (o2.tokens != oracle) std::printf("  run %d: the drafted answer is not the plain answer\n", i + 1);
    f.oracleAccepted = o2.stats.acceptedTokens;
    f.oracleDrafted = o2.stats.draftedTokens;
    std::printf("  run %d: plain %.0f ms, drafts from the dictation %.0f ms, oracle %.0f ms, load %s\n", i + 1,
                plain.back(), fromDictation.back(), withOracle.back(), loadAverage().c_str());
    std::fflush(stdout);
  }
  f.plain = figuresOf(plain);
  f.fromDictation = figuresOf(fromDictation);
  f.oracle = figuresOf(withOracle);
  return f;
}

int run(int runs, int hogCount) {
  if (!std::getenv("MURVEL_TEST_MIC_FIFO") || !std::getenv("DISPLAY")) {
    std::cerr << "bench: run inside scripts/test-env\n";
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!x || !XTestQueryExtension(x, &ev, &err, &major, &minor)) {
    std::cerr << "bench: no X display with XTest\n";
    return 2;
  }
  const auto m = bench::material();
  if (!m) return 1;
  const bench::BenchModels& models = m->models;
  const std::string& pcm = m->pcm;

  std::printf("Key release -> text in the window, %.0f s of German speech, %d runs after a warm-up\n",
              kSpeechSeconds, runs);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof(allowed), &allowed);
  std::printf("load average at the start: %s, %u CPUs, %d of them for the run\n", loadAverage().c_str(),
              std::thread::hardware_concurrency(), CPU_COUNT(&allowed));
  std::vector<int> hogged = bench::affinityCpus();
  hogged.resize(std::min(hogged.size(), static_cast<std::size_t>(std::max(0, hogCount))));
  const bench::CpuHogs hogs(hogged);
  if (hogs.count() > 0) std::printf("busy-loop hogs on %d of these CPUs throughout\n", hogs.count());
  std::printf("without refinement (\"Direkt\"):\n");
  auto direct = dictate(models, LocalLLMEngineID::fastCleanOnly, pcm, runs, x);
  std::printf("with refinement by the Qwen3-1.7B shape, drafts from the dictation:\n");
  auto refined = dictate(models, LocalLLMEngineID::mlxQwen3_1_7B, pcm, runs, x);
  XCloseDisplay(x);
  if (!direct || !refined) return 1;
  {
    std::istringstream lines(refined->diagnostics);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" llm.") != std::string::npos) std::printf("application log: %s\n", line.c_str());
  }

  auto column = [](const Session& s, auto member) {
    std::vector<double> v;
    for (const auto& r : s.runs) v.push_back(static_cast<double>(r.*member));
    return figuresOf(v);
  };
  const auto d = column(*direct, &Run::releaseToTextMs), r = column(*refined, &Run::releaseToTextMs);
  const auto llmPart = column(*refined, &Run::llmMs);
  std::printf("\nrefinement of the dictation in this process (%d runs each):\n", runs);
  std::fflush(stdout);
  auto f = refinementInProcess(models.text, bench::kSpeech, runs);

  std::printf("\n| path | best | median |\n|---|---|---|\n");
  std::printf("| release -> text, no refinement | %.0f ms | %.0f ms |\n", d.best, d.median);
  std::printf("| release -> text, refinement as the application runs it | %.0f ms | %.0f ms |\n", r.best, r.median);
  std::printf("| of which refinement (the record's figure) | %.0f ms | %.0f ms |\n", llmPart.best, llmPart.median);
  if (f) {
    std::printf("| refinement in process, plain decoding (%d tokens, the dictation's length) | %.0f ms | %.0f ms |\n",
                f->generated,
                f->plain.best, f->plain.median);
    std::printf("| refinement in process, drafts from the dictation | %.0f ms | %.0f ms |\n", f->fromDictation.best,
                f->fromDictation.median);
    std::printf("| refinement in process, oracle draft (%d of %d accepted) | %.0f ms | %.0f ms |\n",
                f->oracleAccepted, f->oracleDrafted, f->oracle.best, f->oracle.median);
    // The application's refinement replaced by the oracle's.
    std::vector<double> withOracle;
    for (const auto& run : refined->runs)
      withOracle.push_back(run.releaseToTextMs - static_cast<double>(run.llmMs) + f->oracle.median);
    const auto o = figuresOf(withOracle);
    std::printf("| release -> text, refinement at the oracle bound | %.0f ms | %.0f ms |\n", o.best, o.median);
  }
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  return 0;
}

}  // namespace
}  // namespace murvel

int main(int argc, char** argv) {
  int hogs = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--hogs") hogs = std::atoi(argv[i + 1]);
  const int runs = murvel::bench::runsFromArguments(argc, argv, 5);
  return murvel::run(runs, hogs);
}
