// What the end-to-end benches run on: 10 s of German speech from espeak-ng and the
// random-weight models of the real shapes (Parakeet TDT 0.6B v3 in Q8_0 with German word
// pieces, Qwen3-1.7B in Q4_K with a vocabulary trained on the run's texts), placed into a
// home of the application's own the way a download leaves them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/text/prompt_builder.h"
#include "core/workspace/engine_catalogue.h"

namespace murvel::bench {

inline constexpr double kSpeechSeconds = 10.0;
extern const char* const kSpeech;

// 16-bit 16 kHz mono samples of kSpeech, padded with silence to kSpeechSeconds; empty
// when espeak-ng or sox failed. Scratch files go into `dir`.
std::string germanSpeech(const std::filesystem::path& dir);

// The dictation prompt of the standard mode for a cleaned German text.
PromptBuilder::BuiltPrompt promptFor(const std::string& cleaned);

// The two models in `dir` ("random-v3-q8_0-de.bin", "qwen3-1.7b-q4k.gguf"), written once;
// the text model at the catalogue's published size. Throws on a failed write.
struct BenchModels {
  std::filesystem::path speech, text;
};
BenchModels ensureModels(const std::filesystem::path& dir);

// Puts the speech model into <home>/data/Murvel/Models and, for a downloadable engine, the
// text model into the application's own model folder under <home>/cache; hard links where
// the file system allows. False for an engine without a model file.
bool placeModels(const BenchModels& models, const std::filesystem::path& home, LocalLLMEngineID engine);

// The models and the speech of a run, in $MURVEL_BENCH_DIR or the temporary folder's
// "murvel-e2e-bench"; nothing (and a line on stderr) when espeak-ng or sox failed.
struct Material {
  std::filesystem::path dir;
  BenchModels models;
  std::string pcm;
};
std::optional<Material> material();

std::string loadAverage();

// The number of runs of "--runs N" (at least 1), `defaultRuns` without it. "--cpus N" keeps
// this process, and every process it starts, on the first N CPUs.
int runsFromArguments(int argc, char** argv, int defaultRuns);

}  // namespace murvel::bench
