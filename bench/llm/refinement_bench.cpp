// A typical refinement on a model of the shape of Qwen3-1.7B in Q4_K (random weights,
// written once to $MURVEL_BENCH_MODEL or the temporary folder): the system prompt is
// already cached, a 40-word German dictation goes in and 60 tokens come out.
// Figures: time to first token, total time, peak memory, prompt tokens decoded.
// $MURVEL_BENCH_THREADS fixes the thread count (else the application's choice per job).
// With a prefill (as at a dictation's start) only the dictation's tokens are decoded after
// the release; the answer must stay the one without.
// Drafting: random weights accept no draft from the dictation, so the runs give both
// bounds: drafts from the dictation (nearly all rejected) and an oracle draft (the plain
// run's own answer, every draft accepted), against plain decoding, at several draft
// lengths.
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/cpu_count.h"
#include "core/text/prompt_builder.h"
#include "runtime/llm/chat_model.h"
#include "runtime/llm/tiny_gguf.h"

namespace {

namespace fs = std::filesystem;
using namespace murvel;

const char* kDictation =
    "also ich wollte dir noch kurz sagen dass wir das treffen am donnerstag leider verschieben müssen weil der kunde "
    "erst am freitag zeit hat und ich die unterlagen bis dahin noch einmal durchgehen möchte damit wir gut vorbereitet "
    "sind und nichts vergessen";  // 40 words

double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

PromptBuilder::BuiltPrompt prompt(std::string_view dictation) {
  return PromptBuilder::dictationPrompt(dictation, MurvelMode::builtInModes().front(),
                                        FastCleaner::DetectedLanguage::german, std::nullopt,
                                        DictionaryEntry::starterEntries(), std::nullopt);
}

int fixedThreads() {
  const char* fixed = std::getenv("MURVEL_BENCH_THREADS");
  return fixed && *fixed ? std::max(1, std::atoi(fixed)) : 0;
}

fs::path benchModelFile() {
  const char* env = std::getenv("MURVEL_BENCH_MODEL");
  return env && *env ? fs::path(env) : fs::temp_directory_path() / "murvel-bench-qwen3-1.7b-q4k.gguf";
}

std::shared_ptr<llm::ChatModel> benchModel() {
  static std::shared_ptr<llm::ChatModel> model = [] {
    const fs::path file = benchModelFile();
    if (!fs::exists(file)) {
      struct statvfs st {};
      if (::statvfs(file.parent_path().c_str(), &st) == 0 &&
          static_cast<double>(st.f_bavail) * st.f_frsize < 2.0e9) {
        std::cerr << "bench: not enough space for the model in " << file.parent_path() << "\n";
        return std::shared_ptr<llm::ChatModel>();
      }
      std::cerr << "bench: writing " << file << "\n";
      auto shape = testing::qwen3_1_7bShape();
      // Train the vocabulary on the texts of the run so that tokens come at a realistic rate.
      shape.extraCorpus = {prompt(kDictation).system, kDictation};
      shape.merges = 3000;
      testing::writeTinyModel(file, shape);
    }
    // As the application runs it, or a fixed count from $MURVEL_BENCH_THREADS (beside a peer
    // at the same count).
    const int threads = fixedThreads();
    llm::ModelOptions o;
    o.threads = threads > 0 ? threads : llm::defaultThreadCount();
    o.contextLength = 4096;
    auto loaded = llm::ChatModel::load(file, o);
    if (loaded && threads > 0) loaded->setThreadsFollowLoad(false);
    return loaded;
  }();
  return model;
}

llm::GenerationParams tokens(int n) {
  llm::GenerationParams p;
  p.maxNewTokens = n;
  return p;
}

void report(benchmark::State& state, const llm::Answer& a, double firstSum, double totalSum, int runs) {
  state.counters["drafted"] = a.stats.draftedTokens;
  state.counters["accepted"] = a.stats.acceptedTokens;
  state.counters["first_token_ms"] = 1000.0 * firstSum / runs;
  state.counters["total_ms"] = 1000.0 * totalSum / runs;
  state.counters["prompt_tokens"] = a.stats.promptTokens;
  state.counters["reused_tokens"] = a.stats.reusedTokens;
  state.counters["generated_tokens"] = a.stats.generatedTokens;
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["threads"] = benchModel()->batchThreads();
}

enum Drafts { plain = 0, fromDictation = 1, oracle = 2 };

// Arguments: the drafts (see `Drafts`) and the most drafts verified at once.
void BM_RefinementWithCachedSystemPrompt(benchmark::State& state) {
  auto model = benchModel();
  if (!model) return state.SkipWithError("no model");
  auto p = prompt(kDictation);
  auto cached = model->newSession(p.system, tokens(1), llm::TemplateOptions{false});
  cached->respond("<diktat>\nOk\n</diktat>").get();  // the warm-up processes the system prompt
  auto answerOf = [&](int drafts) {
    auto run = cached->fork();
    auto params = tokens(60);
    params.maxDraftTokens = drafts;
    run->setParams(params);
    return run->respond(p.user).get().tokens;
  };
  auto params = tokens(60);
  params.maxDraftTokens = state.range(0) == plain ? 0 : static_cast<int>(state.range(1));
  const auto plainTokens = answerOf(0);
  if (state.range(0) == oracle) params.draftTokens = plainTokens;
  llm::Answer last;
  double first = 0, total = 0;
  int runs = 0;
  for (auto _ : state) {
    auto fork = cached->fork();
    fork->setParams(params);
    last = fork->respond(p.user).get();
    std::size_t same = 0;
    while (same < last.tokens.size() && same < plainTokens.size() && last.tokens[same] == plainTokens[same]) ++same;
    state.counters["same_as_plain_tokens"] = static_cast<double>(same);
    first += last.stats.firstTokenSeconds;
    total += last.stats.totalSeconds;
    ++runs;
    // The next dictation forks from the system prompt again, as a new refinement would.
    model->newSession("x", tokens(1))->respond("y").get();
  }
  report(state, last, first, total, runs);
}

// The refinement after a prefill: while the user speaks, the system prompt and the user
// message's beginning go into the context (not timed); at the release only the dictation's
// tokens are decoded. Before each run another conversation replaces the context, as a
// dictation in another mode would. Arguments: the most drafts verified at once, and
// whether the plain answer is the draft (the oracle bound).
void BM_RefinementAfterPrefill(benchmark::State& state) {
  auto model = benchModel();
  if (!model) return state.SkipWithError("no model");
  auto p = prompt(kDictation);
  auto params = tokens(60);
  params.maxDraftTokens = static_cast<int>(state.range(0));
  auto cached = model->newSession(p.system, params, llm::TemplateOptions{false});
  auto plainParams = params;
  plainParams.maxDraftTokens = 0;
  auto plain = model->newSession(p.system, plainParams, llm::TemplateOptions{false})->respond(p.user).get();
  if (state.range(1)) params.draftTokens = plain.tokens;
  cached->setParams(params);
  llm::Answer last;
  double first = 0, total = 0, prefillMs = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model->newSession("x", tokens(1))->respond("y").get();
    auto started = std::chrono::steady_clock::now();
    llm::PrefillStats filled = cached->prefill("<diktat>\n").get();
    prefillMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state.counters["prefill_tokens"] = filled.heldTokens;
    state.counters["prefill_reused"] = filled.reusedTokens;
    state.ResumeTiming();
    last = cached->fork()->respond(p.user).get();
    state.counters["same_as_plain"] = last.tokens == plain.tokens ? 1 : 0;
    first += last.stats.firstTokenSeconds;
    total += last.stats.totalSeconds;
    ++runs;
  }
  report(state, last, first, total, runs);
  state.counters["decoded_at_release"] = last.stats.promptTokens - last.stats.reusedTokens;
  state.counters["prefill_ms"] = prefillMs / runs;
}

// What the default thread count comes from: the prompt's time to the first token at
// `batch` threads and one plain decoding step at `step` threads (0: the default).
void BM_ThreadCounts(benchmark::State& state) {
  auto model = benchModel();
  if (!model) return state.SkipWithError("no model");
  const int before = model->threads(), beforeBatch = model->batchThreads();
  const int step = state.range(1) > 0 ? static_cast<int>(state.range(1)) : llm::defaultThreadCount();
  const int batch = state.range(0) > 0 ? static_cast<int>(state.range(0)) : llm::defaultThreadCount();
  model->setThreads(step, batch);
  model->setThreadsFollowLoad(false);  // the counts under test, not the free CPUs
  auto p = prompt(kDictation);
  auto params = tokens(30);
  params.maxDraftTokens = 0;
  auto cached = model->newSession(p.system, params, llm::TemplateOptions{false});
  cached->respond(p.user).get();
  double first = 0, perStep = 0;
  int runs = 0;
  for (auto _ : state) {
    auto a = cached->fork()->respond(p.user).get();
    first += a.stats.firstTokenSeconds;
    perStep += (a.stats.totalSeconds - a.stats.firstTokenSeconds) / std::max(1, a.stats.generatedTokens - 1);
    ++runs;
  }
  state.counters["batch_threads"] = batch;
  state.counters["step_threads"] = step;
  state.counters["first_token_ms"] = 1000.0 * first / runs;
  state.counters["step_ms"] = 1000.0 * perStep / runs;
  model->setThreads(before, beforeBatch);
  model->setThreadsFollowLoad(fixedThreads() == 0);
}

void BM_RefinementWithoutCache(benchmark::State& state) {
  auto model = benchModel();
  if (!model) return state.SkipWithError("no model");
  auto p = prompt(kDictation);
  llm::Answer last;
  double first = 0, total = 0;
  int runs = 0;
  for (auto _ : state) {
    // A system prompt that differs from its first token on: nothing can be reused.
    auto params = tokens(60);
    params.maxDraftTokens = 0;
    auto session = model->newSession(std::to_string(runs) + " " + p.system, params, llm::TemplateOptions{false});
    last = session->respond(p.user).get();
    first += last.stats.firstTokenSeconds;
    total += last.stats.totalSeconds;
    ++runs;
  }
  report(state, last, first, total, runs);
}

BENCHMARK(BM_RefinementWithCachedSystemPrompt)
    ->ArgNames({"drafts", "k"})
    ->Args({plain, 0})
    ->Args({fromDictation, 8})
    ->Args({oracle, 4})
    ->Args({oracle, 8})
    ->Args({oracle, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// From half the CPUs this process may use up to all of them, for batches and steps apart.
void threadCounts(benchmark::internal::Benchmark* b) {
  const int cpus = murvel::cpus::usableCpuCount();
  std::vector<int> counts;
  for (int n : {cpus / 2, (2 * cpus) / 3, cpus - 3, cpus - 2, cpus - 1, cpus})
    if (n > 0 && std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  for (int n : counts) b->Args({n, 0});
  for (int n : counts) b->Args({0, n});
}

BENCHMARK(BM_ThreadCounts)
    ->ArgNames({"batch", "step"})
    ->Apply(threadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_RefinementAfterPrefill)
    ->ArgNames({"k", "oracle"})
    ->Args({0, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_RefinementWithoutCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// For the llama.cpp peer (llama_peer.cpp): the prompt of these runs as the model sees it,
// the system turn that is kept cached and the part that is decoded while the user speaks.
int writePrompt(const fs::path& dir) {
  auto model = benchModel();
  if (!model) return 1;
  const auto p = prompt(kDictation);
  const llm::TemplateOptions options{false};
  const llm::ChatMessage system{"system", p.system}, user{"user", p.user};
  fs::create_directories(dir);
  const std::string full = model->renderChat({system, user}, true, options);
  const auto words = full.find(kDictation);
  if (words == std::string::npos) return 1;
  std::ofstream(dir / "prompt.txt", std::ios::binary) << full;
  std::ofstream(dir / "system.txt", std::ios::binary) << model->renderChat({system}, false, options);
  std::ofstream(dir / "prefill.txt", std::ios::binary) << full.substr(0, words);
  std::ofstream(dir / "model.txt") << benchModelFile().string();
  std::cout << "prompt written to " << dir << " (" << model->tokenize(full).size() << " tokens; " << model->threads()
            << " threads)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--write-prompt") return writePrompt(argv[i + 1]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
