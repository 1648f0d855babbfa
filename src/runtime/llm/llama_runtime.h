// Process-wide set-up of the llama.cpp runtime: version check, log filter, CPU back ends.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace murvel::llm {

// Any failure of the language-model runtime. The text is technical and safe to log.
class LlmError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A generation stopped by its caller (watchdog, shutdown) before it finished.
class GenerationCancelled : public LlmError {
public:
  GenerationCancelled() : LlmError("generation cancelled") {}
};

// The ggml release the headers in the build tree belong to. The prebuilt libraries
// must report the same, or structures passed by value would not match.
inline constexpr const char* kExpectedGgmlVersion = "0.23.0";

// <folder of the running executable>/../lib/murvel: where the .so files lie, in the
// build tree as once installed.
std::filesystem::path defaultBackendFolder();

// Once per process, on first use (later calls return at once; thread-safe):
// checks ggml_version() against kExpectedGgmlVersion, installs the log filter, runs
// llama_backend_init and loads the CPU back ends from `backendFolder`.
// Throws LlmError when the versions differ or no back end could be loaded.
void ensureRuntime(const std::filesystem::path& backendFolder = defaultBackendFolder());

// The last error line the runtime logged on this thread (empty when none since the
// last call of clearLastRuntimeError); used to explain a failed load.
std::string lastRuntimeError();
void clearLastRuntimeError();

// Default thread count for one model, for single steps and batches alike: cores - 2 of
// the CPUs this process may use, at least 1. Both gain up to there (bench/llm's thread
// counts); past it the spinning threads compete with the rest of the application.
int defaultThreadCount();

}  // namespace murvel::llm
