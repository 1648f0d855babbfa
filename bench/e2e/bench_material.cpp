#include "bench_material.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/llm_core/engine_models.h"
#include "asr/random_model.h"
#include "base/atomic_file.h"
#include "core/workspace/workspace_data.h"
#include "kit/speech/parakeet_runtime.h"
#include "runtime/llm/tiny_gguf.h"

namespace murvel::bench {

namespace fs = std::filesystem;

const char* const kSpeech =
    "Heute Morgen habe ich mit meiner Kollegin über das neue Projekt gesprochen. Wir wollen die Unterlagen bis "
    "Freitag fertig haben, damit der Kunde am Montag alles in Ruhe prüfen kann.";

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

int runsFromArguments(int argc, char** argv, int defaultRuns) {
  int runs = defaultRuns;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--cpus") {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c = 0; c < std::atoi(argv[i + 1]); ++c) CPU_SET(c, &set);
      if (sched_setaffinity(0, sizeof(set), &set) != 0) std::perror("bench: --cpus");
    }
  }
  return runs;
}

std::string germanSpeech(const fs::path& dir) {
  const fs::path wav = dir / "speech.wav", raw = dir / "speech.raw";
  int rate = 175;
  std::string pcm;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string cmd = "espeak-ng -v de -s " + std::to_string(rate) + " -w " + wav.string() + " '" + kSpeech +
                            "' && sox " + wav.string() + " -t raw -r 16000 -e signed -b 16 -c 1 " + raw.string();
    if (std::system(cmd.c_str()) != 0) return {};
    pcm = readFile(raw).value_or("");
    const double seconds = static_cast<double>(pcm.size()) / 32000.0;
    if (seconds > 0 && seconds <= kSpeechSeconds - 0.3) break;
    rate = static_cast<int>(rate * seconds / (kSpeechSeconds - 0.5)) + 1;
  }
  const size_t target = static_cast<size_t>(kSpeechSeconds * 16000) * 2;
  if (pcm.size() > target) pcm.resize(target);
  pcm.append(target - pcm.size(), '\0');
  return pcm;
}

PromptBuilder::BuiltPrompt promptFor(const std::string& cleaned) {
  MurvelWorkspaceData defaults;
  return PromptBuilder::dictationPrompt(cleaned, MurvelMode::builtInModes().front(),
                                        FastCleaner::DetectedLanguage::german, std::nullopt, defaults.dictionary,
                                        std::nullopt);
}

namespace {

// The random speech model's word pieces are made up; German words instead let the text
// model see words of the dictation's kind (the weights still pick them at random).
void writeSpeechModel(const fs::path& file) {
  const fs::path plain = file.string() + ".plain";
  asr::bench::writeRandomModel(plain, asr::bench::v3HParams(GGML_TYPE_Q8_0), GGML_TYPE_Q8_0);
  const auto hp = asr::bench::v3HParams(GGML_TYPE_Q8_0);
  std::ifstream in(plain, std::ios::binary);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const int bins = hp.nFft / 2 + 1;
  const std::size_t head = 4 + 15 * 4 + 8 + static_cast<std::size_t>(hp.nMels * bins) * 4 + 4 + 400 * 4 +
                           static_cast<std::size_t>(hp.nDurations) * 4;
  std::string buffer(head + 4, '\0');
  in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  std::vector<std::string> words;
  std::istringstream split(std::string(kSpeech) + " also ich wollte dir noch kurz sagen dass wir das treffen am "
                                                  "donnerstag leider verschieben müssen weil der kunde erst zeit hat");
  for (std::string w; split >> w;) {
    std::erase_if(w, [](char c) { return c == '.' || c == ','; });
    words.push_back(w);
  }
  for (int i = 0; i < hp.nVocab; ++i) {
    std::int32_t size = 0;
    in.read(reinterpret_cast<char*>(&size), 4);
    in.seekg(size, std::ios::cur);
    const std::string piece = i == 0 ? "<unk>" : "\xE2\x96\x81" + words[static_cast<std::size_t>(i) % words.size()];
    const auto n = static_cast<std::int32_t>(piece.size());
    out.write(reinterpret_cast<const char*>(&n), 4);
    out.write(piece.data(), n);
  }
  out << in.rdbuf();
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
  fs::remove(plain);
}

void writeTextModel(const fs::path& file) {
  auto shape = testing::qwen3_1_7bShape();
  // A vocabulary trained on the texts of the run, so that tokens come at a realistic rate.
  shape.extraCorpus = {promptFor(kSpeech).system, kSpeech};
  shape.merges = 3000;
  testing::writeTinyModel(file, shape);
}

void linkOrCopy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

BenchModels ensureModels(const fs::path& dir) {
  fs::create_directories(dir);
  BenchModels m{dir / "random-v3-q8_0-de.bin", dir / "qwen3-1.7b-q4k.gguf"};
  if (!fs::exists(m.speech)) {
    std::cerr << "bench: writing the speech model\n";
    writeSpeechModel(m.speech);
  }
  if (!fs::exists(m.text)) {
    std::cerr << "bench: writing the text model\n";
    writeTextModel(m.text);
  }
  // The application takes a catalogue model on disk only at its published size; the
  // reader ignores what follows the tensor data.
  if (auto e = llmcore::engineModel(LocalLLMEngineID::mlxQwen3_1_7B); e && e->size && fs::file_size(m.text) < *e->size)
    fs::resize_file(m.text, *e->size);
  return m;
}

std::optional<Material> material() {
  const char* env = std::getenv("MURVEL_BENCH_DIR");
  Material m;
  m.dir = env && *env ? fs::path(env) : fs::temp_directory_path() / "murvel-e2e-bench";
  m.models = ensureModels(m.dir);
  m.pcm = germanSpeech(m.dir);
  if (m.pcm.empty()) {
    std::cerr << "bench: espeak-ng or sox failed\n";
    return std::nullopt;
  }
  return m;
}

bool placeModels(const BenchModels& models, const fs::path& home, LocalLLMEngineID engine) {
  const fs::path product = home / "data" / "Murvel";
  for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
    linkOrCopy(models.speech, product / "Models" / "parakeet-tdt-0.6b-v3" / name);
  if (engine == LocalLLMEngineID::fastCleanOnly) return true;
  auto model = llmcore::engineModel(engine);
  if (!model) return false;
  linkOrCopy(models.text, home / "cache" / "Murvel" / "models" / model->repository / model->file);
  return true;
}

}  // namespace murvel::bench
