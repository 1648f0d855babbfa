#include "runtime/asr/cpu_backend.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>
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

namespace {

// The variant name from the file of the library that holds the registry's functions.
std::string variantOf(ggml_backend_dev_t dev) {
  ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(dev);
  void* fn = ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_n_threads");
  Dl_info info{};
  if (!fn || dladdr(fn, &info) == 0 || !info.dli_fname) return {};
  std::string name = std::filesystem::path(info.dli_fname).filename().string();
  const std::string prefix = "libggml-cpu-";
  if (name.rfind(prefix, 0) != 0) return name;
  name.erase(0, prefix.size());
  return name.substr(0, name.find('.'));
}

}  // namespace

std::string loadedCpuVariant() {
  try {
    ensureBackendsLoaded();
  } catch (const AsrError&) {
    return {};
  }
  return variantOf(ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU));
}

ggml_backend_dev_t cpuVariantDevice(const std::string& variant) {
  ensureBackendsLoaded();
  ggml_backend_dev_t chosen = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
  if (variantOf(chosen) == variant) return chosen;
  // The name goes into a file name: only the plain names ggml gives its variants.
  if (variant.empty() || !std::all_of(variant.begin(), variant.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      }))
    return nullptr;
  static std::mutex mutex;
  static std::map<std::string, ggml_backend_dev_t> loaded;
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(variant); it != loaded.end()) return it->second;
  const auto file = llm::defaultBackendFolder() / ("libggml-cpu-" + variant + ".so");
  ggml_backend_dev_t dev = nullptr;
  // ggml refuses a variant whose instructions this CPU lacks.
  if (std::filesystem::exists(file)) {
    if (ggml_backend_reg_t reg = ggml_backend_load(file.c_str()); reg && ggml_backend_reg_dev_count(reg) > 0)
      dev = ggml_backend_reg_dev_get(reg, 0);
  }
  loaded.emplace(variant, dev);
  return dev;
}

CpuBackend::CpuBackend(int threads, ggml_backend_dev_t device) {
  ensureBackendsLoaded();
  ggml_backend_dev_t dev = device ? device : ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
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
