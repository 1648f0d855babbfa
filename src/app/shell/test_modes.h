// The command-line modes that measure the pipeline without a user: the end-to-end
// benchmark ("--benchmark-e2e <wav>") and the file test ("--test-file="). Each runs once
// on the main thread, leaves keys out for the steps that failed and writes one JSON
// document; the entry ends the process when it returns, with a failure status when the
// document could not be written.
#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/file_transcription_service.h"
#include "app/llm_core/model_state.h"
#include "base/json.h"
#include "core/workspace/engine_catalogue.h"

namespace murvel {

class MurvelAppState;

// Any audio file FFmpeg reads, as 16 kHz mono float samples (integer or float samples at
// any rate and channel count); nothing when it cannot be read.
std::optional<std::vector<float>> loadWav16k(const std::filesystem::path& path);

// The engine of the first "--engine=" argument: "gemma4b", "gemma1b", "qwen17b", "qwen25",
// anything else (and none) the 4B Qwen3.
LocalLLMEngineID benchmarkEngine(const std::vector<std::string>& arguments);

// A state as the documents write it: `loading`, `downloading(progress: 0.5)`,
// `failed("…")`, `transcribing(fileName: "…", chunk: 2, totalChunks: 5)`.
std::string textualForm(const llmcore::ModelState& state);
std::string textualForm(const FileTranscriptionService::Status& status);

// Pretty-printed with sorted keys, written through a temporary file and a rename, so a
// link planted at the path is replaced, never followed. False when nothing was written.
bool writeTestDocument(const json::Json& document, const std::filesystem::path& path);

// Both return whether the document was written.
QCoro::Task<bool> runE2EBenchmark(MurvelAppState& state, std::string wavPath, std::string outPath,
                                  std::vector<std::string> arguments);
QCoro::Task<bool> runFileTranscriptionTest(MurvelAppState& state, std::string filePath, std::string outPath);

}  // namespace murvel
