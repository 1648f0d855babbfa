/*
 * Turns a media file into a cleaned transcript and can have a language model summarise it. A file
 * is decoded off the main thread to 16 kHz mono samples and cut into chunks that are recognised
 * one after another; the cleaned texts are joined into a result at the front of the list. A
 * summary is written into the stored result later, looked up by ID. Both jobs are coroutines that
 * report through one shared status, and the service may be destroyed while they wait, so they
 * check for that before touching it again.
 */
#include "app/engine/file_transcription_service.h"

#include <qcoro/qcorofuture.h>

#include <algorithm>

#include "app/services/off_main_thread.h"
#include "base/characters.h"
#include "core/text/fast_cleaner.h"
#include "core/workspace/mode.h"
#include "platform/media/media_decoder.h"

namespace murvel {

const char* const FileTranscriptionService::kSummaryInstruction =
    "Erstelle eine prägnante, strukturierte Zusammenfassung in der Sprache des Textes mit den Abschnitten: "
    "**Kurzfassung** (2–3 Sätze), **Kernaussagen** (Stichpunkte) und **Nächste Schritte / To-dos** (falls "
    "vorhanden). Erfinde nichts hinzu.";

FileTranscriptionService::FileTranscriptionService(std::shared_ptr<MediaDecoder> decoder, QObject* parent)
    : FileTranscriber(parent), decoder_(std::move(decoder)) {}

FileTranscriptionService::~FileTranscriptionService() = default;

std::string FileTranscriptionService::describeDecodeError(int code) {
  switch (code) {
    case MediaDecodeError::noAudioTrack: return kNoAudioTrack;
    case MediaDecodeError::formatSetup: return kFormatSetup;
    case MediaDecodeError::aborted: return kAborted;
    case MediaDecodeError::tooLong: return kTooLong;
    default: return kUnreadable;
  }
}

// Falls back to the newest result when no ID is set or the ID is not in the list; null means the
// list is empty. The pointer can go stale when results_ changes.
const FileTranscriptionService::JobResult* FileTranscriptionService::activeResult() const {
  if (results_.empty()) return nullptr;
  if (activeResultID_)
    for (const JobResult& r : results_)
      if (r.id == *activeResultID_) return &r;
  return &results_.front();
}

FileTranscriptionService::JobResult* FileTranscriptionService::find(const Uuid& id) {
  auto it = std::find_if(results_.begin(), results_.end(), [&](const JobResult& r) { return r.id == id; });
  return it == results_.end() ? nullptr : &*it;
}

QCoro::Task<> FileTranscriptionService::transcribeFile(std::filesystem::path file, TranscribeFn transcribe,
                                                       std::vector<DictionaryEntry> dictionary,
                                                       std::string languageCode) {
  QPointer<FileTranscriptionService> self(this);
  const std::string fileName = file.filename().string();
  setStatus(Status::decoding(fileName));

  // The worker holds its own reference to the decoder, which therefore outlives this service if
  // need be.
  auto decoder = decoder_;
  auto decoding = startOffMainThread([decoder, file] { return decoder->decodeTo16kMonoFloat(file); });
  auto decoded = co_await decoding;
  if (!self) co_return;
  std::vector<float> samples;
  try {
    samples = takeResult(std::move(decoded));
  } catch (const MediaDecodeError& e) {
    setStatus(Status::error("Fehler bei " + fileName + ": " + describeDecodeError(e.code())));
    co_return;
  } catch (const std::exception&) {
    setStatus(Status::error("Fehler bei " + fileName + ": " + kUnreadable));
    co_return;
  }
  if (samples.empty()) {
    setStatus(Status::error(kNoSamples));
    co_return;
  }

  // Rounds up, so a partial last chunk counts: with chunks of 4 samples, 10 samples give (10 + 3)
  // / 4 = 3.
  const size_t total = std::max<size_t>(1, (samples.size() + kChunkSamples - 1) / kChunkSamples);
  // A code other than "en" is cleaned by the German rules.
  const LanguagePreference cleanLanguage = languageCode == "en" ? LanguagePreference::english : LanguagePreference::german;
  std::vector<std::string> texts;
  std::vector<TranscriptSegment> segments;
  std::int64_t asrMs = 0;
  for (size_t i = 0; i < total; ++i) {
    setStatus(Status::transcribing(fileName, static_cast<int>(i + 1), static_cast<int>(total)));
    const size_t begin = i * kChunkSamples;
    const size_t end = std::min(begin + kChunkSamples, samples.size());
    // A chunk this short is skipped, though the progress total still counts it. A file with no
    // longer chunk ends in the kNoSpeech error.
    if (end - begin < kMinChunkSamples) continue;
    std::vector<float> chunk(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                             samples.begin() + static_cast<std::ptrdiff_t>(end));
    Speech speech;
    try {
      auto recognising = transcribe(std::move(chunk), languageCode);
      speech = co_await recognising;
    } catch (const std::exception& e) {
      // One failed chunk ends the job, and the texts recognised so far are discarded.
      if (self) setStatus(Status::error("Fehler bei " + fileName + ": " + e.what()));
      co_return;
    }
    if (!self) co_return;
    asrMs += speech.ms;
    std::string cleaned = FastCleaner::clean(speech.text, dictionary, {}, cleanLanguage);
    if (cleaned.empty()) continue;
    texts.push_back(cleaned);
    TranscriptSegment segment;
    segment.id = Uuid::random();
    // Times come from the sample position, so skipped chunks leave a gap instead of shifting later
    // ones: sample 480000 is 480000 / 16000 = 30 s.
    segment.startSeconds = static_cast<double>(begin) / 16000.0;
    segment.endSeconds = static_cast<double>(end) / 16000.0;
    segment.text = std::move(cleaned);
    segments.push_back(std::move(segment));
  }

  std::string transcript;
  for (const std::string& t : texts) {
    if (!transcript.empty()) transcript += "\n\n";
    transcript += t;
  }
  if (transcript.empty()) {
    setStatus(Status::error(kNoSpeech));
    co_return;
  }
  JobResult result;
  result.id = Uuid::random();
  result.fileName = fileName;
  result.audioSeconds = static_cast<double>(samples.size()) / 16000.0;
  result.asrMs = asrMs;
  result.transcript = std::move(transcript);
  result.segments = std::move(segments);
  result.createdAt = std::chrono::system_clock::now();
  // Copied before the move below. The list changes before the active ID does, so a listener to the
  // ID finds the result already there.
  const Uuid id = result.id;
  results_.insert(results_.begin(), std::move(result));
  emit resultsChanged();
  setActiveResultID(id);
  setStatus(Status::idle());
}

QCoro::Task<> FileTranscriptionService::summarize(Uuid resultID, RefineFn refine, MurvelSettings settings,
                                                  std::vector<DictionaryEntry> dictionary) {
  QPointer<FileTranscriptionService> self(this);
  JobResult* result = find(resultID);
  if (!result) co_return;
  setStatus(Status::summarizing(result->fileName));
  llmcore::RefineRequest request;
  // The instruction stands in for the dictated words and the transcript for the selected text, and
  // command mode is switched on below whatever the user's setting.
  request.rawTranscript = kSummaryInstruction;
  // At most the first kSummaryExcerptChars graphemes are sent, so the end of a longer transcript
  // has no part in the summary.
  request.selectedText = text::graphemePrefix(result->transcript, kSummaryExcerptChars);
  // Picks by position: reordering the built-in modes changes the mode used here.
  request.mode = MurvelMode::builtInModes().at(4);
  request.appName = std::string("Murvel");
  request.settings = std::move(settings);
  request.settings.enableCommandMode = true;
  request.dictionary = std::move(dictionary);
  auto refining = refine(std::move(request));
  llmcore::RefinementResult answer = co_await refining;
  if (!self) co_return;
  if (answer.usedEngineName == llmcore::kLabelNoModel) {
    setStatus(Status::error(kNoLanguageModel));
    co_return;
  }
  // No answer (the request failed or was cancelled) is no summary.
  if (answer.text.empty()) {
    setStatus(Status::idle());
    co_return;
  }
  // Looked up again, because the list may have changed during the wait and the earlier pointer may
  // be stale; a deleted result gets no summary.
  if (JobResult* current = find(resultID)) {
    current->summary = answer.text;
    current->summaryMs = answer.llmMs;
    current->summaryEngine = answer.usedEngineName;
    emit resultsChanged();
  }
  setStatus(Status::idle());
}

void FileTranscriptionService::deleteResult(const Uuid& id) {
  const auto before = results_.size();
  std::erase_if(results_, [&](const JobResult& r) { return r.id == id; });
  if (results_.size() != before) emit resultsChanged();
  // Deleting the active result activates the newest one left, or none.
  if (activeResultID_ == id)
    setActiveResultID(results_.empty() ? std::nullopt : std::optional<Uuid>(results_.front().id));
}

void FileTranscriptionService::setStatus(Status status) {
  if (status == status_) return;
  status_ = std::move(status);
  emit statusChanged();
}

void FileTranscriptionService::setActiveResultID(std::optional<Uuid> id) {
  if (id == activeResultID_) return;
  activeResultID_ = id;
  emit activeResultIDChanged();
}

}  // namespace murvel
