// Speed and memory of the speech runtime on a random-weight model of the real v3 shapes.
//
//   murvel_bench_asr [--threads N] [--types q8_0,f16] [--seconds 3,10,60] [--runs N] [--dir folder]
//
// Each (type, length) runs in a child process so that its peak resident memory is its own.
// The model files are written once into --dir (default: the system's temporary folder).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "asr/random_model.h"
#include "runtime/asr/decoder.h"
#include "runtime/asr/encoder.h"
#include "runtime/asr/recognizer.h"

namespace fs = std::filesystem;
using namespace murvel::asr;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

ggml_type typeOf(const std::string& name) {
  if (name == "f16") return GGML_TYPE_F16;
  if (name == "q4_0") return GGML_TYPE_Q4_0;
  return GGML_TYPE_Q8_0;
}

// Speech-like test signal: a few gliding harmonics with a syllable envelope and some noise.
std::vector<float> testAudio(double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kSampleRate);
  std::vector<float> x(n);
  uint32_t noise = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double f0 = 120.0 + 30.0 * std::sin(2.0 * M_PI * 0.7 * t);
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * M_PI * f0 * h * t) / h;
    noise = noise * 1664525u + 1013904223u;
    const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 4.0 * t);
    x[i] = static_cast<float>(0.2 * envelope * v + 0.01 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
  }
  return x;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void runOne(const fs::path& file, const std::string& type, double seconds, int threads, int runs) {
  const auto loadStart = Clock::now();
  auto model = Model::load(file);
  const double loadMs = ms(Clock::now() - loadStart);
  const auto audio = testAudio(seconds);

  RecognizerConfig config;
  config.threads = threads;
  Recognizer recognizer(config);
  recognizer.initialize(model);
  DecoderState warm = recognizer.makeDecoderState();
  recognizer.transcribe(audio, warm);  // warm-up: page in the weights, size the buffers

  std::vector<double> totals;
  std::size_t tokens = 0;
  for (int r = 0; r < runs; ++r) {
    DecoderState state = recognizer.makeDecoderState();
    const auto start = Clock::now();
    const Transcript t = recognizer.transcribe(audio, state);
    totals.push_back(ms(Clock::now() - start));
    tokens = t.tokens.size();
  }
  std::sort(totals.begin(), totals.end());

  // Stages apart, for orientation, on a back end of their own (the recogniser's pool is gone).
  recognizer.cleanup();
  CpuBackend backend(threads);
  Encoder encoder(model, backend);
  Decoder decoder(model, backend);
  double melMs = 0, encMs = 0, decMs = 0;
  std::size_t stepCount = 0;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass sizes the buffers
    const auto t0 = Clock::now();
    const Features f = computeFeatures(audio, model->melSettings(), threads);
    const auto t1 = Clock::now();
    std::vector<float> joint;
    int frames = 0;
    const int p = model->hparams().predDim;
    for (const Chunk& c : planChunks(f.nFrames)) {
      const EncoderOutput e = encoder.encode(f, c.melBegin, c.melCount);
      joint.insert(joint.end(), e.jointProjected.begin() + c.keepBegin * p,
                   e.jointProjected.begin() + (c.keepBegin + c.keepCount) * p);
      frames += c.keepCount;
    }
    const auto t2 = Clock::now();
    DecoderState state(model->hparams().predLayers, p);
    std::vector<DecodeStep> steps;
    decoder.decode(joint, frames, state, &steps);
    const auto t3 = Clock::now();
    melMs = ms(t1 - t0);
    encMs = ms(t2 - t1);
    decMs = ms(t3 - t2);
    stepCount = steps.size();
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double best = totals.front(), median = totals[totals.size() / 2];
  std::printf("%-5s %5.0f s  %2d thr  best %8.1f ms  median %8.1f ms  RTF %.4f  peak %6.0f MB  "
              "(load %.0f ms; mel %.1f, encoder %.1f, decoder %.1f ms for %zu steps, %zu tokens)\n",
              type.c_str(), seconds, threads, best, median, best / (seconds * 1000.0),
              static_cast<double>(usage.ru_maxrss) / 1024.0, loadMs, melMs, encMs, decMs, stepCount, tokens);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 8, runs = 3;
  std::vector<std::string> types = {"q8_0", "f16"};
  std::vector<double> lengths = {3, 10, 60};
  fs::path dir = fs::temp_directory_path() / "murvel-asr-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--threads") threads = std::stoi(value);
    else if (key == "--runs") runs = std::max(1, std::stoi(value));
    else if (key == "--types") types = split(value);
    else if (key == "--seconds") {
      lengths.clear();
      for (const auto& s : split(value)) lengths.push_back(std::stod(s));
    } else if (key == "--dir") dir = value;
  }
  fs::create_directories(dir);
  ensureBackendsLoaded();
  // ggml's threads spin on barriers: with other work on the machine the figures collapse,
  // so the load at the start goes with them.
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, f)) std::printf("load average at start: %s", line);
    std::fclose(f);
  }
  for (const auto& type : types) {
    const fs::path file = dir / ("random-v3-" + type + ".bin");
    if (!fs::exists(file)) {
      std::printf("writing %s ...\n", file.c_str());
      std::fflush(stdout);
      const fs::path partial = file.string() + ".partial";
      bench::writeRandomModel(partial, bench::v3HParams(typeOf(type)), typeOf(type));
      fs::rename(partial, file);
    }
    std::printf("%s: %.0f MB\n", file.c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
    std::fflush(stdout);
    for (double seconds : lengths) {
      const pid_t child = fork();
      if (child == 0) {
        try {
          runOne(file, type, seconds, threads, runs);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "failed: %s\n", e.what());
          _exit(1);
        }
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  return 0;
}
