// Speed and memory of a file job: a generated long recording decoded to 16 kHz mono with
// FFmpeg, then recognised in 28-second chunks as the file service does, with the speech
// runtime on a random-weight Q8_0 model of the real v3 shapes.
//
//   murvel_bench_files [--minutes 60] [--threads 8] [--dir folder]
//
// Prints the decode time, the recognition time, the real-time factor of both together and
// the peak resident memory (the decoded audio, the model mapping and one chunk's working set).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "asr/random_model.h"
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

}  // namespace

int main(int argc, char** argv) {
  int minutes = 60, threads = 8;
  fs::path dir = fs::temp_directory_path() / "murvel-files-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--minutes") minutes = std::max(1, std::stoi(value));
    else if (key == "--threads") threads = std::stoi(value);
    else if (key == "--dir") dir = value;
  }
  fs::create_directories(dir);
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, f)) std::printf("load average at start: %s", line);
    std::fclose(f);
  }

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
  const fs::path model = dir / "random-v3-q8_0.bin";
  if (!fs::exists(model)) {
    std::printf("writing %s ...\n", model.c_str());
    std::fflush(stdout);
    const fs::path partial = model.string() + ".partial";
    murvel::asr::bench::writeRandomModel(partial, murvel::asr::bench::v3HParams(GGML_TYPE_Q8_0), GGML_TYPE_Q8_0);
    fs::rename(partial, model);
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
  for (size_t begin = 0; begin < samples.size(); begin += chunk) {
    const size_t end = std::min(begin + chunk, samples.size());
    if (end - begin < 1600) continue;
    std::vector<float> piece(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                             samples.begin() + static_cast<std::ptrdiff_t>(end));
    murvel::asr::DecoderState state = recognizer.makeDecoderState();
    tokens += recognizer.transcribe(piece, state).tokens.size();
  }
  const double asrS = seconds(Clock::now() - asrStart);
  std::printf("%d min  %d thr  decode %.1f s  recognise %.1f s  total %.1f s  speed %.1fx real time  "
              "peak %.0f MB  (%zu tokens)\n",
              minutes, threads, decodeS, asrS, decodeS + asrS, audioS / (decodeS + asrS), peakMB(), tokens);
  return 0;
}
