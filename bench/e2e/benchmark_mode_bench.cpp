// The application's own benchmark mode ("--benchmark-e2e <wav> --engine=qwen17b") on 10 s
// of German speech (espeak-ng), with a random-weight Parakeet TDT 0.6B v3 of the real
// shape in Q8_0 and a random-weight Qwen3-1.7B of the real shape in Q4_K placed into a
// home of its own. Prints the document's speech and refinement figures.
//
//   scripts/test-env build/bin/murvel_bench_benchmark_e2e [--runs 3] [--cpus N]
//   (or: cmake --build build --target bench_benchmark_e2e)
// Each run is a fresh process of the application (a cold speech pass, then a warm one;
// two quality checks of five refinements, the second one's figures in the document).
// --cpus N runs the application on the first N CPUs. Models are written once to
// $MURVEL_BENCH_DIR or the temporary folder.
#include "bench_material.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/wav.h"
#include "core/workspace/engine_catalogue.h"
#include "core/workspace/workspace_data.h"
#include "core/workspace/workspace_store.h"
#include "system/app_under_test.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using json::Json;

// One process of the application in the mode; its document, or nothing.
std::optional<Json> benchmarkOnce(const bench::BenchModels& models, const fs::path& wav) {
  testing::AppHome home("benchmark-mode");
  if (!bench::placeModels(models, home.path(), LocalLLMEngineID::mlxQwen3_1_7B)) return std::nullopt;
  MurvelWorkspaceData w;
  w.settings.language = LanguagePreference::german;
  w.settings.enableICloudSync = false;
  w.settings.hasCompletedOnboarding = true;
  if (!home.saveWorkspace(w)) return std::nullopt;
  const fs::path out = home.path() / "benchmark.json";
  testing::HomeProcess murvel(
      home, {testing::HomeProcess::murvel(), "--benchmark-e2e", wav.string(), "--engine=qwen17b", "--out=" + out.string()},
      "murvel.log", {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  if (const int status = murvel.waitExit(std::chrono::minutes(30)); status != 0) {
    std::cerr << "bench: the application ended with status " << status << "\n" << home.output() << "\n";
    return std::nullopt;
  }
  auto text = readFile(out);
  if (!text) return std::nullopt;
  return json::parse(*text);
}

std::int64_t intOr(const Json& doc, const char* key) {
  return doc.contains(key) && doc[key].is_number() ? doc[key].get<std::int64_t>() : -1;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int run(int runs) {
  const auto m = bench::material();
  if (!m) return 1;
  const fs::path wav = m->dir / "speech-10s-de.wav";
  writeFileAtomically(wav, pcm16MonoWavHeader(static_cast<std::uint32_t>(m->pcm.size()), 16000) + m->pcm);

  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof(allowed), &allowed);
  std::printf("--benchmark-e2e on %.0f s of German speech, speech Q8_0 and text Qwen3-1.7B Q4_K shapes, %d runs\n",
              bench::kSpeechSeconds, runs);
  std::printf("load average at the start: %s, %u CPUs, %d of them for the run\n", bench::loadAverage().c_str(),
              std::thread::hardware_concurrency(), CPU_COUNT(&allowed));
  std::vector<double> cold, warm, load, refine, refineHit;
  // A sample the model did not answer in time carries the clean-up's label instead.
  const std::string byModel(displayName(LocalLLMEngineID::mlxQwen3_1_7B));
  std::size_t answered = 0;
  for (int i = 0; i < runs; ++i) {
    auto doc = benchmarkOnce(m->models, wav);
    if (!doc) return 1;
    std::printf("run %d: speech load %lld ms, first pass %lld ms, warm pass %lld ms, text load %lld ms%s, load %s\n",
                i + 1, static_cast<long long>(intOr(*doc, "parakeetLoadMs")),
                static_cast<long long>(intOr(*doc, "asrFirstMs")), static_cast<long long>(intOr(*doc, "asrWarmMs")),
                static_cast<long long>(intOr(*doc, "mlxLoadMs")),
                doc->contains("mlxState") ? (" (" + (*doc)["mlxState"].get<std::string>() + ")").c_str() : "",
                bench::loadAverage().c_str());
    for (const auto& s : (*doc)["llmSamples"]) {
      std::printf("  %-28s %6lld ms  cache %s  by \"%s\"\n", s["label"].get<std::string>().c_str(),
                  static_cast<long long>(s["ms"].get<std::int64_t>()), s["kvCacheHit"].get<bool>() ? "hit " : "miss",
                  s["engine"].get<std::string>().c_str());
      refine.push_back(static_cast<double>(s["ms"].get<std::int64_t>()));
      if (s["kvCacheHit"].get<bool>()) refineHit.push_back(refine.back());
      if (s["engine"] == byModel) ++answered;
    }
    std::fflush(stdout);
    if (intOr(*doc, "asrFirstMs") >= 0) cold.push_back(static_cast<double>(intOr(*doc, "asrFirstMs")));
    if (intOr(*doc, "asrWarmMs") >= 0) warm.push_back(static_cast<double>(intOr(*doc, "asrWarmMs")));
    if (intOr(*doc, "mlxLoadMs") >= 0) load.push_back(static_cast<double>(intOr(*doc, "mlxLoadMs")));
  }
  std::printf("\n| figure of the document | median |\n|---|---|\n");
  std::printf("| speech, first pass (asrFirstMs) | %.0f ms |\n", median(cold));
  std::printf("| speech, warm pass (asrWarmMs) | %.0f ms |\n", median(warm));
  std::printf("| text engine load (mlxLoadMs) | %.0f ms |\n", median(load));
  std::printf("| refinement per sample, second check (llmSamples ms, %zu samples) | %.0f ms |\n", refine.size(),
              median(refine));
  std::printf("| of which with the cached prompt (%zu samples) | %.0f ms |\n", refineHit.size(), median(refineHit));
  std::printf("samples answered by the model within the time limit: %zu of %zu\n", answered, refine.size());
  std::printf("load average at the end: %s\n", bench::loadAverage().c_str());
  return 0;
}

}  // namespace
}  // namespace murvel

int main(int argc, char** argv) { return murvel::run(murvel::bench::runsFromArguments(argc, argv, 3)); }
