#include "runtime/asr/cpu_backend.h"

#include <dlfcn.h>

#include <algorithm>
#include <thread>

#include "base/cpu_count.h"
#include "runtime/asr/asr_error.h"
#include "runtime/llm/llama_runtime.h"

namespace murvel::asr {

void ensureBackendsLoaded() {
  // One loading point for both runtimes: it also checks the ggml version and quiets its log.
  try {
    llm::ensureRuntime();
  } catch (const std::exception& e) {
    throw AsrError(std::string("Speech runtime: ") + e.what());
  }
  if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) == nullptr)
    throw AsrError("Speech runtime: no ggml CPU back end could be loaded");
}

int defaultThreadCount() {
  const int cores = cpus::usableCpuCount();
  return cores > 2 ? cores - 2 : 1;
}

CpuBackend::CpuBackend(int threads) {
  ensureBackendsLoaded();
  ggml_backend_dev_t dev = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
  backend_ = ggml_backend_dev_init(dev, nullptr);
  if (!backend_) throw AsrError("Speech runtime: cannot start the ggml CPU back end");
  ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(dev);
  setThreads_ = reinterpret_cast<ggml_backend_set_n_threads_t>(
      ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_n_threads"));
  newPool_ = reinterpret_cast<decltype(newPool_)>(ggml_backend_reg_get_proc_address(reg, "ggml_threadpool_new"));
  freePool_ = reinterpret_cast<decltype(freePool_)>(ggml_backend_reg_get_proc_address(reg, "ggml_threadpool_free"));
  attachPool_ = reinterpret_cast<decltype(attachPool_)>(
      ggml_backend_reg_get_proc_address(reg, "ggml_backend_cpu_set_threadpool"));
  // The registry does not hand out the pause call: take it from the CPU back end's own
  // library, which is loaded already (found from one of its functions).
  Dl_info info{};
  if (newPool_ && dladdr(reinterpret_cast<void*>(newPool_), &info) != 0 && info.dli_fname) {
    if (void* lib = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD)) {
      pausePool_ = reinterpret_cast<decltype(pausePool_)>(dlsym(lib, "ggml_threadpool_pause"));
      dlclose(lib);  // drops only the reference taken here
    }
  }
  setThreads(threads);
}

CpuBackend::~CpuBackend() {
  if (backend_) ggml_backend_free(backend_);
  if (pool_) freePool_(pool_);
}

void CpuBackend::setThreads(int threads) {
  threads_ = std::clamp(threads, 1, GGML_MAX_N_THREADS);
  if (setThreads_) setThreads_(backend_, threads_);
  if (!newPool_ || !freePool_ || !attachPool_) return;
  attachPool_(backend_, nullptr);
  if (pool_) freePool_(pool_);
  ggml_threadpool_params params = ggml_threadpool_params_default(threads_);
  pool_ = newPool_(&params);
  attachPool_(backend_, pool_);
}

void CpuBackend::pause() {
  if (pausing_ && pool_ && pausePool_) pausePool_(pool_);
}

}  // namespace murvel::asr
