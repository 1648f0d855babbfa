#include "app/shell/test_modes.h"

#include <qcoro/qcorofuture.h>

#include <charconv>
#include <cstdio>

#include "app/engine/local_llm_service.h"
#include "app/engine/parakeet_service.h"
#include "app/state/file_jobs_state.h"
#include "app/state/murvel_app_state.h"
#include "base/atomic_file.h"
#include "platform/media/media_decoder.h"

namespace murvel {

namespace {

namespace fs = std::filesystem;
using json::Json;

std::string number(double v) {
  // Shortest exact form, never the locale's decimal comma.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[12];
          std::snprintf(hex, sizeof hex, "\\u{%X}", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// One recognition, through the speech service when the state has one (the application),
// else through the state's services.
struct Recognition {
  std::string text;
  std::int64_t ms = 0;
};

QCoro::Task<Recognition> recognise(MurvelAppState* state, std::vector<float> samples, std::string language) {
  if (auto* speech = qobject_cast<ParakeetService*>(state->parakeetObject())) {
    auto transcribing = speech->transcribe(std::move(samples), QString::fromStdString(language));
    ParakeetService::Transcription t = co_await transcribing;
    co_return Recognition{t.text.toStdString(), t.ms};
  }
  auto transcribing = state->services().speech->transcribe(std::move(samples), std::move(language));
  SpeechServices::SpeechResult r = co_await transcribing;
  co_return Recognition{std::move(r.text), r.ms};
}

QCoro::Task<FileTranscriptionService::Speech> recogniseChunk(MurvelAppState* state, std::vector<float> samples,
                                                             std::string language) {
  auto recognising = recognise(state, std::move(samples), std::move(language));
  Recognition r = co_await recognising;
  co_return FileTranscriptionService::Speech{std::move(r.text), r.ms};
}

QCoro::Task<> warmUpSpeech(MurvelAppState& state) {
  if (auto* speech = qobject_cast<ParakeetService*>(state.parakeetObject())) {
    co_await speech->warmUpIfInstalled();
  } else {
    co_await state.services().speech->warmUpSpeech();
  }
}

}  // namespace

std::optional<std::vector<float>> loadWav16k(const fs::path& path) {
  try {
    return FfmpegMediaDecoder().decodeTo16kMonoFloat(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

LocalLLMEngineID benchmarkEngine(const std::vector<std::string>& arguments) {
  static const std::string prefix = "--engine=";
  std::string value = "qwen3";
  for (const std::string& a : arguments) {
    if (a.rfind(prefix, 0) != 0) continue;
    value = a;
    for (size_t at = value.find(prefix); at != std::string::npos; at = value.find(prefix)) value.erase(at, prefix.size());
    break;
  }
  using E = LocalLLMEngineID;
  if (value == "gemma4b") return E::mlxGemma3_4B;
  if (value == "gemma1b") return E::mlxGemma3_1B;
  if (value == "qwen17b") return E::mlxQwen3_1_7B;
  if (value == "qwen25") return E::mlxQwen25_3B;
  return E::mlxQwen3_4B;
}

std::string textualForm(const llmcore::ModelState& s) {
  using K = llmcore::ModelState::Kind;
  switch (s.kind()) {
    case K::downloading: return "downloading(progress: " + number(s.progress()) + ")";
    case K::ready: return "ready(loadMs: " + std::to_string(s.loadMs()) + ")";
    case K::failed: return "failed(" + quoted(s.message()) + ")";
    case K::notDownloaded: return "notDownloaded";
    case K::downloadedNotLoaded: return "downloadedNotLoaded";
    case K::loading: return "loading";
  }
  return "loading";
}

std::string textualForm(const FileTranscriptionService::Status& s) {
  using K = FileTranscriptionService::Status::Kind;
  switch (s.kind) {
    case K::decoding: return "decoding(fileName: " + quoted(s.fileName) + ")";
    case K::transcribing:
      return "transcribing(fileName: " + quoted(s.fileName) + ", chunk: " + std::to_string(s.chunk) +
             ", totalChunks: " + std::to_string(s.totalChunks) + ")";
    case K::summarizing: return "summarizing(fileName: " + quoted(s.fileName) + ")";
    case K::error: return "error(" + quoted(s.message) + ")";
    case K::idle: break;
  }
  return "idle";
}

bool writeTestDocument(const Json& document, const fs::path& path) {
  try {
    // The rename replaces whatever sits at the path, a planted link included, and never
    // writes through it.
    writeFileAtomically(path, json::dump(document));
    return true;
  } catch (const std::exception&) {
    std::fprintf(stderr, "murvel: the document could not be written to %s\n", path.c_str());
    return false;
  }
}

QCoro::Task<bool> runE2EBenchmark(MurvelAppState& state, std::string wavPath, std::string outPath,
                                  std::vector<std::string> arguments) {
  Json doc = Json::object();
  co_await warmUpSpeech(state);
  if (auto* speech = qobject_cast<ParakeetService*>(state.parakeetObject())) {
    if (speech->state().kind == ParakeetService::State::Kind::ready) doc["parakeetLoadMs"] = speech->state().loadMs;
  }

  if (auto samples = loadWav16k(wavPath)) {
    doc["audioSamples"] = static_cast<std::int64_t>(samples->size());
    doc["audioSeconds"] = static_cast<double>(samples->size()) / 16000.0;
    for (const char* pass : {"First", "Warm"}) {
      try {
        auto recognising = recognise(&state, *samples, "de");
        Recognition r = co_await recognising;
        doc[std::string("asr") + pass + "Text"] = r.text;
        doc[std::string("asr") + pass + "Ms"] = r.ms;
      } catch (const std::exception&) {
        // A failed pass leaves its keys out.
      }
    }
  }

  const LocalLLMEngineID engine = benchmarkEngine(arguments);
  Json samplesJson = Json::array();
  if (auto* llm = qobject_cast<LocalLLMService*>(state.llmObject())) {
    co_await llm->downloadOrLoad(engine);
    const auto engineState = llm->state(engine);
    if (engineState.kind() == llmcore::ModelState::Kind::ready)
      doc["mlxLoadMs"] = engineState.loadMs();
    else
      doc["mlxState"] = textualForm(engineState);
    // The stored settings stay as they are; the check runs on a copy naming the engine.
    for (int run = 0; run < 2; ++run) {
      MurvelSettings settings = state.workspace().settings;
      settings.activeEngine = engine;
      co_await llm->runLiveBenchmark(settings, state.workspace().dictionary);
    }
    for (const auto& s : llm->core().benchmarkResults())
      samplesJson.push_back(Json{{"label", s.label},
                                 {"input", s.input},
                                 {"output", s.output},
                                 {"ms", s.ms},
                                 {"engine", s.engineName},
                                 {"kvCacheHit", s.kvCacheHit}});
  } else {
    doc["mlxState"] = textualForm(llmcore::ModelState::notDownloaded());
  }
  doc["llmSamples"] = std::move(samplesJson);
  co_return writeTestDocument(doc, outPath);
}

QCoro::Task<bool> runFileTranscriptionTest(MurvelAppState& state, std::string filePath, std::string outPath) {
  co_await warmUpSpeech(state);
  if (auto* llm = qobject_cast<LocalLLMService*>(state.llmObject()))
    co_await llm->downloadOrLoad(LocalLLMEngineID::mlxGemma3_4B);

  FileTranscriber& files = state.fileJobs().transcriber();
  MurvelAppState* target = &state;
  co_await files.transcribeFile(
      fs::path(filePath),
      [target](std::vector<float> samples, std::string language) {
        return recogniseChunk(target, std::move(samples), std::move(language));
      },
      state.workspace().dictionary, "de");

  Json doc = Json::object();
  doc["status"] = textualForm(files.status());
  if (!files.results().empty()) {
    RefinementServices* refinement = state.services().refinement.get();
    co_await files.summarize(
        files.results().front().id,
        [refinement](llmcore::RefineRequest request) { return refinement->refine(std::move(request)); },
        state.workspace().settings, state.workspace().dictionary);
    if (!files.results().empty()) {
      const auto& r = files.results().front();
      doc["fileName"] = r.fileName;
      doc["audioSeconds"] = r.audioSeconds;
      doc["asrMs"] = r.asrMs;
      doc["transcript"] = r.transcript;
      doc["summary"] = r.summary.value_or("");
      doc["summaryMs"] = r.summaryMs.value_or(0);
      doc["summaryEngine"] = r.summaryEngine.value_or("");
    }
  }
  co_return writeTestDocument(doc, outPath);
}

}  // namespace murvel
