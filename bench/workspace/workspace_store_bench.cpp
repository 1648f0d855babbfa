// Load and save of a full workspace: 250 dictations with long texts and 50 meetings of
// 200 segments each.
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "base/json_fast_parse.h"
#include "core/workspace/workspace_store.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

std::string longText(int seed) {
  std::string out;
  for (int i = 0; i < 120; ++i) out += "Wort" + std::to_string((seed * 31 + i) % 997) + " für Ärger und Öl, ";
  return out;
}

MurvelWorkspaceData fullWorkspace() {
  MurvelWorkspaceData w;
  for (int i = 0; i < 250; ++i) {
    DictationRecord r;
    r.id = Uuid::random();
    r.createdAt = fromSecondsSince1970(1767225600 + i);
    r.rawText = longText(i);
    r.finalText = longText(i + 1);
    r.modeID = "mode.standard";
    r.modeName = "Standard";
    r.appName = "Slack";
    r.appBundleID = "slack";
    r.audioDurationSeconds = 12.5;
    r.asrMs = 300;
    r.llmMs = 900;
    r.engineName = "Optimal (Empfohlen)";
    r.audioFileName = r.id.str() + ".wav";
    w.history.push_back(std::move(r));
  }
  for (int m = 0; m < 50; ++m) {
    MeetingRecord meeting{Uuid::random(), "Meeting · 3. Mär., 10:00", fromSecondsSince1970(1767225600), 2400, {},
                          MeetingSummary{"Planung", longText(m), {"A", "B"}, {"C"}}};
    for (int s = 0; s < 200; ++s)
      meeting.segments.push_back({Uuid::random(), s * 12.0, s * 12.0 + 11.5, s % 2 ? "Ich" : "Teilnehmer",
                                  "Ein Satz aus dem Meeting, der etwas länger ist als üblich, Nummer " +
                                      std::to_string(s) + "."});
    w.meetings.push_back(std::move(meeting));
  }
  return w;
}

fs::path benchFile() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "murvel-bench-XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }();
  return dir / "workspace-v2.json";
}

void reportPeakMemory(benchmark::State& state) {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SaveFullWorkspace(benchmark::State& state) {
  MurvelStore store(benchFile());
  MurvelWorkspaceData w = fullWorkspace();
  for (auto _ : state) benchmark::DoNotOptimize(store.save(w));
  state.counters["fileMB"] = static_cast<double>(fs::file_size(benchFile())) / 1e6;
  reportPeakMemory(state);
}
BENCHMARK(BM_SaveFullWorkspace)->Unit(benchmark::kMillisecond);

void BM_LoadFullWorkspace(benchmark::State& state) {
  MurvelStore store(benchFile());
  store.save(fullWorkspace());
  for (auto _ : state) {
    MurvelWorkspaceData w = store.load();
    benchmark::DoNotOptimize(w.history.size());
  }
  reportPeakMemory(state);
}
BENCHMARK(BM_LoadFullWorkspace)->Unit(benchmark::kMillisecond);

// The parts of a load and a save, to see where the time goes.
void BM_ParseReference(benchmark::State& state) {
  std::string text = json::dump(fullWorkspace().toJson());
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text).size());
}
BENCHMARK(BM_ParseReference)->Unit(benchmark::kMillisecond);
void BM_ParseFast(benchmark::State& state) {
  std::string text = json::dump(fullWorkspace().toJson());
  for (auto _ : state) benchmark::DoNotOptimize(json::parseFast(text).size());
}
BENCHMARK(BM_ParseFast)->Unit(benchmark::kMillisecond);
void BM_DecodeOnly(benchmark::State& state) {
  json::Json j = json::parse(json::dump(fullWorkspace().toJson()));
  for (auto _ : state) benchmark::DoNotOptimize(MurvelWorkspaceData::fromJson(j).history.size());
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);
void BM_EncodeOnly(benchmark::State& state) {
  auto w = fullWorkspace();
  for (auto _ : state) benchmark::DoNotOptimize(w.toJson().size());
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);
void BM_DumpOnly(benchmark::State& state) {
  auto j = fullWorkspace().toJson();
  for (auto _ : state) benchmark::DoNotOptimize(json::dump(j).size());
}
BENCHMARK(BM_DumpOnly)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace murvel
