#include "runtime/asr/cpu_backend.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "runtime/asr/asr_error.h"

namespace murvel::asr {

void ensureBackendsLoaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr) return;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const auto folder = exe.parent_path().parent_path() / "lib" / "murvel";
      ggml_backend_load_all_from_path(folder.c_str());
    }
  });
  if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) == nullptr)
    throw AsrError("Speech runtime: no ggml CPU back end could be loaded");
}

int defaultThreadCount() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::max(1u, cores > 2 ? cores - 2 : 1u));
}

CpuBackend::CpuBackend(int threads) {
  ensureBackendsLoaded();
  ggml_backend_dev_t dev = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
  backend_ = ggml_backend_dev_init(dev, nullptr);
  if (!backend_) throw AsrError("Speech runtime: cannot start the ggml CPU back end");
  ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(dev);
  setThreads_ = reinterpret_cast<ggml_backend_set_n_threads_t>(
      ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_n_threads"));
  setThreads(threads);
}

CpuBackend::~CpuBackend() {
  if (backend_) ggml_backend_free(backend_);
}

void CpuBackend::setThreads(int threads) {
  threads_ = std::max(1, threads);
  if (setThreads_) setThreads_(backend_, threads_);
}

}  // namespace murvel::asr
