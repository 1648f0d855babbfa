// Speed and memory of a file job: a generated long recording decoded to 16 kHz mono with
// FFmpeg, then recognised in 28-second chunks as the file service does, with the speech
// runtime on a random-weight Q8_0 model of the real v3 shapes.
//
//   murvel_bench_files [--minutes 60] [--threads 0] [--dir folder]
//   murvel_bench_files --hogs [--runs 3] [--dir folder]
//
// Prints the decode time, the recognition time, the real-time factor of both together and
// the peak resident memory (the decoded audio, the model mapping and one chunk's working set).
// Threads 0 is the application's choice per job (the CPUs free when it starts).
//
// --hogs: 10 s of speech with busy-loop processes pinned to half the CPUs and to all but
// two, next to the same job alone on as many CPUs as the hogs leave free (the quiet run), and
// the ratio of the two (goal: at most 1.5). Each run is a child process of its own, so that
// its ggml threads start with the affinity it is measured with.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "asr/random_model.h"
#include "cpu_hogs.h"
#include "platform/media/media_decoder.h"
#include "runtime/asr/cpu_backend.h"
#include "runtime/asr/recognizer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double peakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A speech-like signal: gliding harmonics with a syllable rhythm and some noise.
std::vector<float> speechLike(double secondsLong) {
  std::vector<float> out(static_cast<std::size_t>(secondsLong * 16000));
  unsigned noise = 1;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    const double f = 130 + 30 * std::sin(2 * M_PI * 0.7 * t);
    noise = noise * 1103515245u + 12345u;
    out[i] = static_cast<float>(0.2 * (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) *
                                    (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t)) +
                                0.01 * (static_cast<double>(noise >> 16) / 65536.0 - 0.5));
  }
  return out;
}

struct Timing {
  int threads = 0;  // as the recogniser chose them (or was told)
  double best = 0, median = 0;
  bool ok = false;
  int stoppedAfter = 0;  // seconds, when the run took too long
};

// Warm-up, then `runs` timed transcriptions in a child process restricted to `cpus`,
// stopped after `limitSeconds` (a collapsed run can take many minutes).
Timing timedInChild(const fs::path& model, const std::vector<float>& samples, const std::vector<int>& cpus, int runs,
                    int threads, int limitSeconds = 600) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(static_cast<unsigned>(limitSeconds));
    Timing t;
    try {
      murvel::bench::pinTo(cpus);
      murvel::asr::ensureBackendsLoaded();
      murvel::asr::RecognizerConfig config;
      config.threads = threads;
      murvel::asr::Recognizer recognizer(config);
      recognizer.initialize(murvel::asr::Model::load(model));
      recognizer.transcribe(samples);
      std::vector<double> times;
      for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        t.threads = recognizer.transcribe(samples).threads;
        times.push_back(seconds(Clock::now() - start));
      }
      std::sort(times.begin(), times.end());
      t.best = times.front();
      t.median = times[times.size() / 2];
      t.ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "run failed: %s\n", e.what());
    }
    [[maybe_unused]] const auto n = write(fds[1], &t, sizeof t);
    _exit(0);
  }
  close(fds[1]);
  Timing t;
  if (pid < 0 || read(fds[0], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) t = {};
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    t.stoppedAfter = limitSeconds;
  return t;
}

void print(const char* label, const Timing& t) {
  if (t.stoppedAfter > 0) {
    std::printf("  %-34s stopped after %d s\n", label, t.stoppedAfter);
    return;
  }
  if (!t.ok) {
    std::printf("  %-34s failed\n", label);
    return;
  }
  std::printf("  %-34s %2d thr  best %6.2f s  median %6.2f s\n", label, t.threads, t.best, t.median);
}

int hogsMode(const fs::path& model, int runs) {
  const std::vector<int> all = murvel::bench::affinityCpus();
  const int n = static_cast<int>(all.size());
  if (n < 3) {
    std::fprintf(stderr, "needs at least 3 CPUs\n");
    return 1;
  }
  const std::vector<float> samples = speechLike(10.0);
  std::printf("10 s of speech, %d CPUs, best and median of %d runs after one warm-up\n", n, runs);
  for (int hogged : {n / 2, n - 2}) {
    const std::vector<int> busy(all.begin(), all.begin() + hogged), free(all.begin() + hogged, all.end());
    std::printf("hogs on %d of %d CPUs (load average before: %s)\n", hogged, n,
                murvel::bench::loadAverageLine().c_str());
    const Timing quiet = timedInChild(model, samples, free, runs, 0);
    Timing loaded, fixed;
    std::string loadDuring;
    {
      murvel::bench::CpuHogs hogs(busy);
      loaded = timedInChild(model, samples, all, runs, 0);
      // What a fixed all-but-two count does beside the same hogs (one timed run).
      fixed = timedInChild(model, samples, all, 1, n - 2, 120);
      loadDuring = murvel::bench::loadAverageLine();
    }
    const std::string quietLabel = "alone on " + std::to_string(free.size()) + " CPUs";
    print(quietLabel.c_str(), quiet);
    print("beside the hogs, chosen per job", loaded);
    print("beside the hogs, fixed all but two", fixed);
    if (quiet.ok && loaded.ok)
      std::printf("  ratio beside hogs / alone: best %.2f, median %.2f (goal <= 1.5; load average after: %s)\n",
                  loaded.best / quiet.best, loaded.median / quiet.median, loadDuring.c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int minutes = 60, threads = 0, runs = 3;
  bool hogs = false;
  fs::path dir = fs::temp_directory_path() / "murvel-files-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--hogs") {
      hogs = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const std::string value = argv[++i];
    if (key == "--minutes") minutes = std::max(1, std::stoi(value));
    else if (key == "--threads") threads = std::max(0, std::stoi(value));
    else if (key == "--runs") runs = std::max(1, std::stoi(value));
    else if (key == "--dir") dir = value;
  }
  fs::create_directories(dir);
  std::printf("load average at start: %s\n", murvel::bench::loadAverageLine().c_str());

  const fs::path model = dir / "random-v3-q8_0.bin";
  if (!fs::exists(model)) {
    std::printf("writing %s ...\n", model.c_str());
    std::fflush(stdout);
    const fs::path partial = model.string() + ".partial";
    murvel::asr::bench::writeRandomModel(partial, murvel::asr::bench::v3HParams(GGML_TYPE_Q8_0), GGML_TYPE_Q8_0);
    fs::rename(partial, model);
  }
  if (hogs) return hogsMode(model, runs);

  // A speech-like recording: gliding harmonics with a syllable rhythm and some noise, as Opus.
  const fs::path audio = dir / ("recording-" + std::to_string(minutes) + "min.ogg");
  if (!fs::exists(audio)) {
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc='0.2*(0.5+0.5*sin(2*PI*4*t))*"
        "(sin(2*PI*(130+30*sin(2*PI*0.7*t))*t)+0.5*sin(4*PI*(130+30*sin(2*PI*0.7*t))*t))+0.01*(random(0)-0.5)'"
        ":s=16000:d=" + std::to_string(minutes * 60) + "\" -c:a libopus -b:a 32k '" + audio.string() + "'";
    std::printf("writing %s ...\n", audio.c_str());
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
  }

  const auto decodeStart = Clock::now();
  std::vector<float> samples = murvel::FfmpegMediaDecoder().decodeTo16kMonoFloat(audio);
  const double decodeS = seconds(Clock::now() - decodeStart);
  const double audioS = static_cast<double>(samples.size()) / 16000.0;
  std::printf("decoded %.0f s of audio in %.2f s (%.0f MB of samples), peak %.0f MB\n", audioS, decodeS,
              static_cast<double>(samples.size()) * 4 / 1e6, peakMB());
  std::fflush(stdout);

  murvel::asr::ensureBackendsLoaded();
  auto loaded = murvel::asr::Model::load(model);
  murvel::asr::RecognizerConfig config;
  config.threads = threads;
  murvel::asr::Recognizer recognizer(config);
  recognizer.initialize(loaded);

  constexpr size_t chunk = 448000;
  const auto asrStart = Clock::now();
  size_t tokens = 0;
  int fewest = 0, most = 0;
  for (size_t begin = 0; begin < samples.size(); begin += chunk) {
    const size_t end = std::min(begin + chunk, samples.size());
    if (end - begin < 1600) continue;
    std::vector<float> piece(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                             samples.begin() + static_cast<std::ptrdiff_t>(end));
    murvel::asr::DecoderState state = recognizer.makeDecoderState();
    const murvel::asr::Transcript t = recognizer.transcribe(piece, state);
    tokens += t.tokens.size();
    fewest = fewest == 0 ? t.threads : std::min(fewest, t.threads);
    most = std::max(most, t.threads);
  }
  const double asrS = seconds(Clock::now() - asrStart);
  const std::string used = fewest == most ? std::to_string(most) : std::to_string(fewest) + "-" + std::to_string(most);
  std::printf(
      "%d min  %s thr  decode %.1f s  recognise %.1f s  total %.1f s  speed %.1fx real time  "
      "peak %.0f MB  (%zu tokens)\n",
      minutes, used.c_str(), decodeS, asrS, decodeS + asrS, audioS / (decodeS + asrS), peakMB(), tokens);
  return 0;
}
