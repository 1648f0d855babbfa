// The back end's pool: pausing puts its threads to sleep, and the next graph still runs;
// named CPU variants load beside the one ggml chose.
#include "runtime/asr/cpu_backend.h"

#include "runtime/llm/llama_runtime.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include <ggml-alloc.h>

namespace murvel::asr {
namespace {

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// y = A x for a 256 x 256 matrix of ones and x = 1..256: every element is 256 * 257 / 2.
class SumGraph {
public:
  explicit SumGraph(CpuBackend& backend) : backend_(backend) {
    ggml_init_params params{ggml_tensor_overhead() * 8 + ggml_graph_overhead(), nullptr, true};
    ctx_ = ggml_init(params);
    a_ = ggml_new_tensor_2d(ctx_, GGML_TYPE_F32, kN, kN);
    x_ = ggml_new_tensor_2d(ctx_, GGML_TYPE_F32, kN, 4);
    y_ = ggml_mul_mat(ctx_, a_, x_);
    graph_ = ggml_new_graph(ctx_);
    ggml_build_forward_expand(graph_, y_);
    allocator_ = ggml_gallocr_new(ggml_backend_get_default_buffer_type(backend_.get()));
    EXPECT_TRUE(ggml_gallocr_alloc_graph(allocator_, graph_));
    std::vector<float> ones(kN * kN, 1.0f), x(kN * 4);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % kN + 1);
    ggml_backend_tensor_set(a_, ones.data(), 0, ggml_nbytes(a_));
    ggml_backend_tensor_set(x_, x.data(), 0, ggml_nbytes(x_));
  }
  ~SumGraph() {
    ggml_gallocr_free(allocator_);
    ggml_free(ctx_);
  }

  std::vector<float> run() {
    EXPECT_EQ(ggml_backend_graph_compute(backend_.get(), graph_), GGML_STATUS_SUCCESS);
    std::vector<float> y(4 * kN);
    ggml_backend_tensor_get(y_, y.data(), 0, ggml_nbytes(y_));
    return y;
  }

private:
  static constexpr int64_t kN = 256;
  CpuBackend& backend_;
  ggml_context* ctx_ = nullptr;
  ggml_tensor *a_ = nullptr, *x_ = nullptr, *y_ = nullptr;
  ggml_cgraph* graph_ = nullptr;
  ggml_gallocr_t allocator_ = nullptr;
};

// CPU time the process spends while this thread sleeps for a second after one graph.
double idleCpuAfterGraph(bool pausing) {
  CpuBackend backend(4);
  backend.setPausing(pausing);
  SumGraph graph(backend);
  graph.run();
  backend.pause();
  const double before = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return processCpuSeconds() - before;
}

TEST(CpuBackend, PausedPoolSleepsAndTheNextGraphWakesIt) {
  {
    CpuBackend backend(4);
    SumGraph graph(backend);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      const auto y = graph.run();
      for (float v : y) ASSERT_EQ(v, 256.0f * 257.0f / 2.0f);
      backend.pause();
      backend.pause();  // twice is harmless
    }
    backend.setThreads(2);  // a new pool after a paused one
    EXPECT_EQ(graph.run().front(), 256.0f * 257.0f / 2.0f);
  }

  // Without the pause the three helper threads poll for the next graph and burn CPU time
  // while nothing runs; paused they sleep.
  const double paused = idleCpuAfterGraph(true);
  const double polling = idleCpuAfterGraph(false);
  std::printf("CPU time over a second idle: paused %.3f s, polling %.3f s\n", paused, polling);
  EXPECT_LT(paused, 0.03);
  EXPECT_GT(polling, paused);
}

TEST(CpuBackend, NamedVariantsLoadBesideTheChosenOne) {
  const std::string chosen = loadedCpuVariant();
  ASSERT_FALSE(chosen.empty());
  EXPECT_TRUE(std::filesystem::exists(llm::defaultBackendFolder() / ("libggml-cpu-" + chosen + ".so"))) << chosen;
  EXPECT_EQ(cpuVariantDevice(chosen), ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU));

  // x64 runs on every x86-64 CPU; a second look-up gives the same device.
  ggml_backend_dev_t baseline = cpuVariantDevice("x64");
  ASSERT_NE(baseline, nullptr);
  EXPECT_EQ(cpuVariantDevice("x64"), baseline);
  if (chosen != "x64") {
    EXPECT_NE(baseline, ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU));
  }
  // The chosen variant stays the default.
  EXPECT_EQ(loadedCpuVariant(), chosen);
  {
    CpuBackend backend(2, baseline);
    SumGraph graph(backend);
    EXPECT_EQ(graph.run().back(), 256.0f * 257.0f / 2.0f);
  }

  for (const char* name : {"", "none", "../x64", "x64.so", "X64"}) EXPECT_EQ(cpuVariantDevice(name), nullptr) << name;
}

}  // namespace
}  // namespace murvel::asr
