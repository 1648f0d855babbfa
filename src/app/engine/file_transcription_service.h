// Transcription jobs for audio and video files: decode the first audio track to 16 kHz
// mono, recognise it in 28-second chunks with progress in `status`, clean each chunk by
// rules, and keep the results (newest first) in memory; on request a result is
// summarised by the language model. Results never reach the disk.
//
// Main thread only; the decoding runs on Qt's thread pool. Speech and the language model
// are reached through the functions passed per call, so the service holds no model.
#pragma once

#include <QPointer>

#include <memory>

#include "app/services/file_transcriber.h"

namespace murvel {

class MediaDecoder;

class FileTranscriptionService : public FileTranscriber {
  Q_OBJECT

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
  static const char* const kSummaryInstruction;

  explicit FileTranscriptionService(std::shared_ptr<MediaDecoder> decoder, QObject* parent = nullptr);
  ~FileTranscriptionService() override;

  const Status& status() const override { return status_; }
  const std::vector<JobResult>& results() const override { return results_; }
  const std::optional<Uuid>& activeResultID() const override { return activeResultID_; }
  void setActiveResultID(std::optional<Uuid> id) override;
  const JobResult* activeResult() const override;

  QCoro::Task<> transcribeFile(std::filesystem::path file, TranscribeFn transcribe,
                               std::vector<DictionaryEntry> dictionary, std::string languageCode) override;
  QCoro::Task<> summarize(Uuid resultID, RefineFn refine, MurvelSettings settings,
                          std::vector<DictionaryEntry> dictionary) override;
  void deleteResult(const Uuid& id) override;

  // The German text of a decoding failure.
  static std::string describeDecodeError(int code);

private:
  void setStatus(Status status);
  JobResult* find(const Uuid& id);

  std::shared_ptr<MediaDecoder> decoder_;
  Status status_;
  std::vector<JobResult> results_;
  std::optional<Uuid> activeResultID_;
};

}  // namespace murvel
