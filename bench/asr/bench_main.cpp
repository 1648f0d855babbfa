// Speed and memory of the speech runtime on a random-weight model of the real v3 shapes.
//
//   murvel_bench_asr [--threads N] [--types q8_0,f16,q4_0] [--seconds 3,10,60] [--runs N]
//                    [--variants before,no-pause,no-contiguous,exact,after] [--profile 0|1]
//                    [--rounds N] [--accuracy 0|1] [--dir folder] [--write-audio folder]
//
// --threads 0 (the default) lets each transcription take the CPUs that are free when it
// starts, as the application does; the figures name the count it took.
// Each (type, length, variant) runs in a child process so that its peak resident memory is
// its own. A variant turns the encoder's faster paths off: "before" all of them, "no-pause"
// the pool's sleep between graphs, "no-contiguous" the contiguous attention operands (and
// with them the fast kernel), "exact" only the attention on ggml's fast kernel (the
// reference's own numbers); "after" keeps all. The variants take turns, --rounds times over (so that a change in the
// machine's load weighs on all of them alike), and a summary gives each one's best and the
// median of its medians over the rounds. With --profile the child
// records a few more runs under perf (if installed) for the share of the CPU time its
// threads spend waiting on each other. --accuracy compares the encoder output of each
// quantised type with the F16 model of the same random weights.
// The model files are written once into --dir (default: the system's temporary folder).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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

struct Variant {
  std::string name;
  bool pause = true, contiguous = true, fast = true;
};

Variant variantOf(const std::string& name) {
  Variant v{name};
  if (name == "before") v.pause = v.contiguous = v.fast = false;
  else if (name == "no-pause") v.pause = false;
  else if (name == "no-contiguous") v.contiguous = v.fast = false;
  else if (name == "exact") v.fast = false;
  return v;
}

// perf attached to this process for as long as the object lives; nothing when perf is
// missing or may not watch us.
class PerfRecording {
public:
  explicit PerfRecording(const fs::path& file) : file_(file) {
    const std::string target = std::to_string(getpid());
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("perf", "perf", "record", "-q", "-e", "cpu-clock", "-F", "2000", "-p", target.c_str(), "-o",
             file_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // until it is attached
  }
  ~PerfRecording() { stop(); }
  PerfRecording(const PerfRecording&) = delete;
  PerfRecording& operator=(const PerfRecording&) = delete;

  bool stop() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return fs::exists(file_) && fs::file_size(file_) > 0;
  }

private:
  fs::path file_;
  pid_t pid_ = -1;
};

struct Profile {
  double waitShare = 0;                              // percent of the CPU samples
  std::vector<std::pair<double, std::string>> top;   // percent, symbol
};

bool isWaiting(const std::string& symbol) {
  for (const char* name : {"ggml_barrier", "ggml_graph_compute_thread", "ggml_graph_compute_secondary_thread",
                           "ggml_graph_compute_check_for_work", "ggml_graph_compute_poll_for_work"})
    if (symbol.rfind(name, 0) == 0) return true;
  return false;
}

// Shares by symbol from `perf report`: ggml's barrier and its poll for the next graph are
// time its threads spend waiting on each other.
Profile readProfile(const fs::path& file) {
  Profile p;
  int out[2];
  if (pipe(out) != 0) return p;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(out[0]);
    execlp("perf", "perf", "report", "-i", file.c_str(), "--stdio", "--no-children", "--sort", "sym", "-q",
           "--percent-limit", "0.2", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(child, nullptr, 0);
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    double percent = 0;
    const auto mark = line.find("] ");
    if (std::sscanf(line.c_str(), " %lf%%", &percent) != 1 || mark == std::string::npos) continue;
    std::string symbol = line.substr(mark + 2);
    while (!symbol.empty() && symbol.back() == ' ') symbol.pop_back();
    if (isWaiting(symbol)) p.waitShare += percent;
    p.top.emplace_back(percent, symbol);
  }
  return p;
}

struct Result {
  double best = 0, median = 0, waitShare = -1;
  double encoderMs = 0, encoderShare = 0;  // of the stages measured apart
};

// Returns what the parent sums up over the rounds.
Result runOne(const fs::path& file, const std::string& type, double seconds, int threads, int runs,
              const Variant& variant, bool profile) {
  const auto loadStart = Clock::now();
  auto model = Model::load(file);
  const double loadMs = ms(Clock::now() - loadStart);
  const auto audio = testAudio(seconds);

  RecognizerConfig config;
  config.threads = threads;
  config.pauseBetweenGraphs = variant.pause;
  config.contiguousAttention = variant.contiguous;
  config.fastAttention = variant.fast;
  Recognizer recognizer(config);
  recognizer.initialize(model);
  DecoderState warm = recognizer.makeDecoderState();
  recognizer.transcribe(audio, warm);  // warm-up: page in the weights, size the buffers

  std::vector<double> totals;
  std::size_t tokens = 0;
  int fewest = 0, most = 0;  // threads the runs took
  for (int r = 0; r < runs; ++r) {
    DecoderState state = recognizer.makeDecoderState();
    const auto start = Clock::now();
    const Transcript t = recognizer.transcribe(audio, state);
    totals.push_back(ms(Clock::now() - start));
    tokens = t.tokens.size();
    fewest = fewest == 0 ? t.threads : std::min(fewest, t.threads);
    most = std::max(most, t.threads);
  }
  std::sort(totals.begin(), totals.end());

  // Apart from the timed runs, so that the sampling does not weigh on them.
  std::optional<Profile> prof;
  if (profile) {
    const fs::path data = fs::temp_directory_path() / ("murvel-asr-bench-" + std::to_string(getpid()) + ".perf");
    PerfRecording recording(data);
    for (int r = 0; r < 3; ++r) {
      DecoderState state = recognizer.makeDecoderState();
      recognizer.transcribe(audio, state);
    }
    if (recording.stop()) prof = readProfile(data);
    std::error_code ignored;
    fs::remove(data, ignored);
  }

  // Stages apart, for orientation, on a back end of their own (the recogniser's pool is gone).
  recognizer.cleanup();
  CpuBackend backend(threads > 0 ? threads : most);
  backend.setPausing(variant.pause);
  Encoder encoder(model, backend);
  encoder.setContiguousAttention(variant.contiguous);
  encoder.setFastAttention(variant.fast);
  Decoder decoder(model, backend);
  double melMs = 0, encMs = 0, decMs = 0;
  std::size_t stepCount = 0;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass sizes the buffers
    const auto t0 = Clock::now();
    const Features f = computeFeatures(audio, model->melSettings(), threads > 0 ? threads : most);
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
    backend.pause();
    const auto t3 = Clock::now();
    melMs = ms(t1 - t0);
    encMs = ms(t2 - t1);
    decMs = ms(t3 - t2);
    stepCount = steps.size();
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double best = totals.front(), median = totals[totals.size() / 2];
  const std::string threadText =
      fewest == most ? std::to_string(most) : std::to_string(fewest) + "-" + std::to_string(most);
  const double stagesMs = melMs + encMs + decMs;
  std::printf(
      "%-5s %5.0f s  %5s thr  %-13s best %8.1f ms  median %8.1f ms  RTF %.4f  peak %6.0f MB  "
      "(load %.0f ms; mel %.1f, encoder %.1f (%.0f %%, %d nodes), decoder %.1f ms for %zu steps, %zu tokens)\n",
      type.c_str(), seconds, threadText.c_str(), variant.name.c_str(), best, median, best / (seconds * 1000.0),
      static_cast<double>(usage.ru_maxrss) / 1024.0, loadMs, melMs, encMs,
      stagesMs > 0 ? 100.0 * encMs / stagesMs : 0.0, encoder.computedNodes(), decMs, stepCount, tokens);
  if (prof) {
    std::printf("      threads waiting on each other: %.1f %% of the CPU samples; most:", prof->waitShare);
    for (std::size_t i = 0; i < prof->top.size() && i < 5; ++i)
      std::printf(" %s %.1f %%%s", prof->top[i].second.c_str(), prof->top[i].first, i + 1 < 5 ? "," : "");
    std::printf("\n");
  } else if (profile) {
    std::printf("      (no profile: perf missing or not allowed to watch this process)\n");
  }
  std::fflush(stdout);
  return {best, median, prof ? prof->waitShare : -1.0, encMs, stagesMs > 0 ? 100.0 * encMs / stagesMs : 0.0};
}

std::vector<float> encodeOnce(const fs::path& file, const std::vector<float>& audio, int threads) {
  const auto model = Model::load(file);
  const int n = threads > 0 ? threads : defaultThreadCount();
  CpuBackend backend(n);
  Encoder encoder(model, backend);
  const Features f = computeFeatures(audio, model->melSettings(), n);
  return encoder.encode(f, 0, f.nFrames).encoded;
}

double relativeRms(const std::vector<float>& got, const std::vector<float>& want) {
  double se = 0, sw = 0;
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    const double e = static_cast<double>(got[i]) - want[i];
    se += e * e;
    sw += static_cast<double>(want[i]) * want[i];
  }
  return sw > 0 ? std::sqrt(se / sw) : 0.0;
}

fs::path modelFile(const fs::path& dir, const std::string& type) {
  const fs::path file = dir / ("random-v3-" + type + ".bin");
  if (!fs::exists(file)) {
    std::printf("writing %s ...\n", file.c_str());
    std::fflush(stdout);
    const fs::path partial = file.string() + ".partial";
    bench::writeRandomModel(partial, bench::v3HParams(typeOf(type)), typeOf(type));
    fs::rename(partial, file);
  }
  return file;
}

// Every type's file holds the same random weights (one seed), rounded to its type.
void compareWithF16(const fs::path& dir, double seconds, int threads) {
  const auto audio = testAudio(seconds);
  const auto reference = encodeOnce(modelFile(dir, "f16"), audio, threads);
  for (const char* type : {"q8_0", "q4_0"}) {
    const auto got = encodeOnce(modelFile(dir, type), audio, threads);
    std::printf("encoder output of %s against F16, %.0f s: rel RMS %.4g\n", type, seconds, relativeRms(got, reference));
    std::fflush(stdout);
  }
}

// The bench's audio as 16-bit mono WAV files, for a peer program to read the same speech.
void writeWav(const fs::path& file, const std::vector<float>& samples) {
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kSampleRate);
  u32(kSampleRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float x : samples)
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f))));
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0, runs = 5, rounds = 1;
  bool profile = false, accuracy = false;
  std::vector<std::string> types = {"q8_0", "f16"};
  std::vector<std::string> variants = {"before", "no-pause", "no-contiguous", "exact", "after"};
  std::vector<double> lengths = {3, 10, 60};
  fs::path dir = fs::temp_directory_path() / "murvel-asr-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--threads") threads = std::max(0, std::stoi(value));
    else if (key == "--runs") runs = std::max(1, std::stoi(value));
    else if (key == "--rounds") rounds = std::max(1, std::stoi(value));
    else if (key == "--types") types = split(value);
    else if (key == "--variants") variants = split(value);
    else if (key == "--profile") profile = value != "0";
    else if (key == "--accuracy") accuracy = value != "0";
    else if (key == "--seconds") {
      lengths.clear();
      for (const auto& s : split(value)) lengths.push_back(std::stod(s));
    } else if (key == "--dir") dir = value;
  }
  fs::create_directories(dir);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) != "--write-audio") continue;
    // The model files and the audio of each length, for the whisper.cpp peer (whisper-peer).
    const fs::path out = argv[i + 1];
    fs::create_directories(out);
    for (const auto& type : types) std::printf("model %s\n", modelFile(dir, type).c_str());
    for (double seconds : lengths) {
      const fs::path wav = out / ("speech-" + std::to_string(static_cast<int>(seconds)) + "s.wav");
      writeWav(wav, testAudio(seconds));
      std::printf("audio %s\n", wav.c_str());
    }
    return 0;
  }
  ensureBackendsLoaded();
  // ggml's threads spin on barriers: with other work on the machine the figures collapse,
  // so the load at the start goes with them.
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, f)) std::printf("load average at start: %s", line);
    std::fclose(f);
  }
  for (const auto& type : types) {
    const fs::path file = modelFile(dir, type);
    std::printf("%s: %.0f MB\n", file.c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
    std::fflush(stdout);
    for (double seconds : lengths) {
      std::vector<std::vector<Result>> results(variants.size());
      for (int round = 0; round < rounds; ++round) {
        for (std::size_t v = 0; v < variants.size(); ++v) {
          int channel[2];
          if (pipe(channel) != 0) return 1;
          const pid_t child = fork();
          if (child == 0) {
            close(channel[0]);
            try {
              const Result r = runOne(file, type, seconds, threads, runs, variantOf(variants[v]), profile);
              if (write(channel[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
            } catch (const std::exception& e) {
              std::fprintf(stderr, "failed: %s\n", e.what());
              _exit(1);
            }
            _exit(0);
          }
          close(channel[1]);
          Result r;
          if (read(channel[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) results[v].push_back(r);
          close(channel[0]);
          waitpid(child, nullptr, 0);
        }
      }
      if (rounds < 2) continue;
      std::printf("summary, %s %.0f s over %d rounds:\n", type.c_str(), seconds, rounds);
      for (std::size_t v = 0; v < variants.size(); ++v) {
        if (results[v].empty()) continue;
        std::vector<double> bests, medians, waits, encoders, shares;
        for (const Result& r : results[v]) {
          bests.push_back(r.best);
          medians.push_back(r.median);
          encoders.push_back(r.encoderMs);
          shares.push_back(r.encoderShare);
          if (r.waitShare >= 0) waits.push_back(r.waitShare);
        }
        for (auto* list : {&bests, &medians, &waits, &encoders, &shares}) std::sort(list->begin(), list->end());
        std::printf("  %-13s best %8.1f ms  median of medians %8.1f ms  encoder best %7.1f ms, %.0f %% of the time",
                    variants[v].c_str(), bests.front(), medians[medians.size() / 2], encoders.front(),
                    shares[shares.size() / 2]);
        if (!waits.empty()) std::printf("  thread wait %.1f %% (median)", waits[waits.size() / 2]);
        std::printf("\n");
      }
      std::fflush(stdout);
    }
  }
  if (accuracy) compareWithF16(dir, lengths.empty() ? 10.0 : lengths.front(), threads);
  return 0;
}
