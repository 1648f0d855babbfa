// The ggml CPU back end: plug-ins loaded once per process, one back end per user.
#pragma once

#include <filesystem>
#include <memory>

#include <ggml-backend.h>

namespace murvel::asr {

// Loads the ggml back-end plug-ins once, from `<folder of the executable>/../lib/murvel`.
// Throws AsrError when no CPU back end can be found.
void ensureBackendsLoaded();

// Default thread count for one model: all cores but two, at least one.
int defaultThreadCount();

// A CPU back end with a fixed thread count.
class CpuBackend {
public:
  explicit CpuBackend(int threads);
  ~CpuBackend();
  CpuBackend(const CpuBackend&) = delete;
  CpuBackend& operator=(const CpuBackend&) = delete;

  ggml_backend_t get() const { return backend_; }
  int threads() const { return threads_; }
  void setThreads(int threads);

private:
  ggml_backend_t backend_ = nullptr;
  ggml_backend_set_n_threads_t setThreads_ = nullptr;
  int threads_ = 1;
};

}  // namespace murvel::asr
