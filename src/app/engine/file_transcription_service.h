// Transcription jobs for audio and video files: decode the first audio track to 16 kHz
// mono, recognise it in 28-second chunks with progress in `status`, clean each chunk by
// rules, and keep the results (newest first) in memory; on request a result is
// summarised by the language model. Results never reach the disk.
//
// Main thread only; the decoding runs on Qt's thread pool. Speech and the language model
// are reached through the functions passed per call, so the service holds no model.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/llm_core/local_llm_core.h"
#include "base/iso_date.h"
#include "base/uuid.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/meeting.h"
#include "core/workspace/settings.h"

namespace murvel {

class MediaDecoder;

class FileTranscriptionService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusChanged)
  Q_PROPERTY(QString statusFileName READ statusFileName NOTIFY statusChanged)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
  Q_PROPERTY(int statusChunk READ statusChunk NOTIFY statusChanged)
  Q_PROPERTY(int statusTotalChunks READ statusTotalChunks NOTIFY statusChanged)
  Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
  Q_PROPERTY(QString activeResultID READ activeResultIDText WRITE setActiveResultIDText NOTIFY activeResultIDChanged)

public:
  static constexpr size_t kChunkSamples = 448000;  // 28 s
  static constexpr size_t kMinChunkSamples = 1600;  // 0.1 s
  static constexpr size_t kSummaryExcerptChars = 12000;
  static constexpr const char* kErrorDomain = "Murvel.FileASR";
  static constexpr const char* kNoAudioTrack = "Keine Audiospur in dieser Datei gefunden.";
  static constexpr const char* kFormatSetup = "Audioformat konnte nicht initialisiert werden.";
  static constexpr const char* kUnreadable = "Datei konnte nicht gelesen werden.";
  static constexpr const char* kAborted = "Dekodierung abgebrochen.";
  static constexpr const char* kTooLong =
      "Die Datei ist länger als 3 Stunden; so lange Aufnahmen bitte in Teilen transkribieren.";
  static constexpr const char* kNoSamples = "Die Datei enthält keine lesbare Audiospur.";
  static constexpr const char* kNoSpeech = "Keine Sprache in der Datei erkannt.";
  static constexpr const char* kNoLanguageModel =
      "Für Zusammenfassungen bitte unter Einstellungen › Erweitert zuerst ein Sprachpaket aktivieren.";
  static const char* const kSummaryInstruction;

  struct Status {
    enum class Kind { decoding, transcribing, summarizing, error, idle };
    Kind kind = Kind::idle;
    std::string fileName;  // decoding, transcribing, summarizing
    int chunk = 0;         // transcribing, from 1
    int totalChunks = 0;
    std::string message;   // error
    static Status idle() { return {}; }
    static Status decoding(std::string f) { return {Kind::decoding, std::move(f), 0, 0, {}}; }
    static Status transcribing(std::string f, int c, int n) { return {Kind::transcribing, std::move(f), c, n, {}}; }
    static Status summarizing(std::string f) { return {Kind::summarizing, std::move(f), 0, 0, {}}; }
    static Status error(std::string m) { return {Kind::error, {}, 0, 0, std::move(m)}; }
    bool operator==(const Status&) const = default;
  };

  struct JobResult {
    Uuid id;
    std::string fileName;
    double audioSeconds = 0;
    std::int64_t asrMs = 0;
    std::string transcript;
    std::vector<TranscriptSegment> segments;
    std::optional<std::string> summary;
    std::optional<std::int64_t> summaryMs;
    std::optional<std::string> summaryEngine;
    TimePoint createdAt;
    bool operator==(const JobResult&) const = default;
  };

  struct Speech {
    std::string text;
    std::int64_t ms = 0;
  };
  // Recognition of one chunk; throws an exception whose what() is the German text.
  using TranscribeFn = std::function<QCoro::Task<Speech>(std::vector<float> samples, std::string languageCode)>;
  using RefineFn = std::function<QCoro::Task<llmcore::RefinementResult>(llmcore::RefineRequest request)>;

  explicit FileTranscriptionService(std::shared_ptr<MediaDecoder> decoder, QObject* parent = nullptr);
  ~FileTranscriptionService() override;

  const Status& status() const { return status_; }
  const std::vector<JobResult>& results() const { return results_; }
  const std::optional<Uuid>& activeResultID() const { return activeResultID_; }
  void setActiveResultID(std::optional<Uuid> id);
  // The selected result, else the newest; none without results.
  const JobResult* activeResult() const;

  QCoro::Task<> transcribeFile(std::filesystem::path file, TranscribeFn transcribe,
                               std::vector<DictionaryEntry> dictionary, std::string languageCode);
  QCoro::Task<> summarize(Uuid resultID, RefineFn refine, MurvelSettings settings,
                          std::vector<DictionaryEntry> dictionary);
  void deleteResult(const Uuid& id);

  // The German text of a decoding failure.
  static std::string describeDecodeError(int code);

  QString statusKind() const;
  QString statusFileName() const { return QString::fromStdString(status_.fileName); }
  QString statusMessage() const { return QString::fromStdString(status_.message); }
  int statusChunk() const { return status_.chunk; }
  int statusTotalChunks() const { return status_.totalChunks; }
  int resultCount() const { return static_cast<int>(results_.size()); }
  QString activeResultIDText() const;
  void setActiveResultIDText(const QString& id);

signals:
  void statusChanged();
  void resultsChanged();
  void activeResultIDChanged();

private:
  void setStatus(Status status);
  JobResult* find(const Uuid& id);

  std::shared_ptr<MediaDecoder> decoder_;
  Status status_;
  std::vector<JobResult> results_;
  std::optional<Uuid> activeResultID_;
};

}  // namespace murvel
