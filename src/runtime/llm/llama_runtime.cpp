/*
 * Brings the llama.cpp and ggml libraries up once per process and keeps the last error they logged
 * on each thread. ensureRuntime does the work behind a once flag and stores a failure as text,
 * which later calls throw again. The log filter it installs fills the per-thread error, so a
 * caller clears that before an operation and reads it afterwards on the same thread.
 */
#include "runtime/llm/llama_runtime.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <ggml-backend.h>
#include <ggml.h>
#include <llama.h>

#include "base/cpu_count.h"

namespace murvel::llm {

namespace {

thread_local std::string tLastError;
thread_local bool tContinuingError = false;

// llama.cpp logs every tensor and setting at info level. Only warnings and errors are
// technical events worth keeping; they never contain prompt text.
void logFilter(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  if (level == GGML_LOG_LEVEL_CONT) {
    // A CONT message carries on the line begun by the previous call, so it is kept only if that
    // line was an error.
    if (tContinuingError) tLastError += text;
    return;
  }
  tContinuingError = level == GGML_LOG_LEVEL_ERROR;
  if (level == GGML_LOG_LEVEL_ERROR) tLastError = text;
  // CONT has a higher value than ERROR and would pass this test had it not returned above.
  if (level >= GGML_LOG_LEVEL_WARN) std::fprintf(stderr, "llama: %s", text);
}

std::once_flag gOnce;
std::string gInitError;

}  // namespace

std::filesystem::path defaultBackendFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (exe.parent_path() / ".." / "lib" / "murvel").lexically_normal();
}

void ensureRuntime(const std::filesystem::path& backendFolder) {
  std::call_once(gOnce, [&] {
    const char* version = ggml_version();
    if (version == nullptr || std::strcmp(version, kExpectedGgmlVersion) != 0) {
      gInitError = std::string("ggml library version ") + (version ? version : "?") +
                   " does not match its headers (" + kExpectedGgmlVersion + ")";
      // Returning normally marks the set-up as done, so a failure is final; an exception thrown in
      // here would make the next call try again.
      return;
    }
    llama_log_set(logFilter, nullptr);
    ggml_log_set(logFilter, nullptr);
    llama_backend_init();
    // The speech runtime may have loaded the same plug-ins already.
    if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) == nullptr)
      ggml_backend_load_all_from_path(backendFolder.c_str());
    if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) == nullptr) {
      gInitError = "no ggml back end could be loaded from " + backendFolder.string();
    }
  });
  if (!gInitError.empty()) throw LlmError(gInitError);
}

std::string lastRuntimeError() {
  std::string s = tLastError;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void clearLastRuntimeError() { tLastError.clear(); }

int defaultThreadCount() {
  const int cores = cpus::usableCpuCount();
  // With 8 CPUs this gives 6, with 4 it gives 2, and with 3 or fewer it gives 1.
  return cores > 3 ? cores - 2 : 1;
}

}  // namespace murvel::llm
