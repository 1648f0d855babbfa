// The ggml CPU back end: plug-ins loaded once per process, one back end per user.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <ggml-backend.h>
#include <ggml.h>

namespace murvel::asr {

// Loads the ggml back-end plug-ins once (shared with the language-model runtime), from
// `<folder of the executable>/../lib/murvel`.
// Throws AsrError when no CPU back end can be found.
void ensureBackendsLoaded();

// Default thread count for one model: all cores but two, at least one.
int defaultThreadCount();

// The CPU variant ggml chose for this CPU, from its library's name ("haswell" for
// libggml-cpu-haswell.so); empty when no back end can be loaded.
std::string loadedCpuVariant();

// The CPU device of one named variant, loaded beside the chosen one: variants round
// differently, and outputs made on one are reproducible bit for bit only on that one.
// Null when the variant's library is absent or this CPU cannot run it.
ggml_backend_dev_t cpuVariantDevice(const std::string& variant);

// A CPU back end with a fixed thread count and its own persistent thread pool (without one,
// ggml starts and joins its threads on every graph, which dominates the decoder's small steps).
class CpuBackend {
public:
  // `device` null: the variant ggml chose.
  explicit CpuBackend(int threads, ggml_backend_dev_t device = nullptr);
  ~CpuBackend();
  CpuBackend(const CpuBackend&) = delete;
  CpuBackend& operator=(const CpuBackend&) = delete;

  ggml_backend_t get() const { return backend_; }
  int threads() const { return threads_; }
  void setThreads(int threads);

  // Puts the pool's threads to sleep until the next graph. After a graph they poll for the
  // next one for a while, which suits the decoder's chain of small steps but burns the cores
  // the main thread needs for host work between graphs (or other processes need after a
  // transcription). The next graph wakes them.
  void pause();
  // Off, pause() does nothing (only to measure what the pausing gives).
  void setPausing(bool on) { pausing_ = on; }

private:
  ggml_backend_t backend_ = nullptr;
  ggml_backend_set_n_threads_t setThreads_ = nullptr;
  ggml_threadpool_t pool_ = nullptr;
  ggml_threadpool_t (*newPool_)(ggml_threadpool_params*) = nullptr;
  void (*freePool_)(ggml_threadpool_t) = nullptr;
  void (*attachPool_)(ggml_backend_t, ggml_threadpool_t) = nullptr;
  void (*pausePool_)(ggml_threadpool_t) = nullptr;
  int threads_ = 1;
  bool pausing_ = true;
};

}  // namespace murvel::asr
