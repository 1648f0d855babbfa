// Transcription jobs for audio and video files as the state and the files page see them:
// the status of the running job, the results kept in memory (newest first) and the one
// selected. The engine's FileTranscriptionService is the desktop's; tests may bring
// their own.
//
// Main thread only. Speech and the language model are reached through the functions
// passed per call, so a transcriber holds no model.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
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

class FileTranscriber : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusChanged)
  Q_PROPERTY(QString statusFileName READ statusFileName NOTIFY statusChanged)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
  Q_PROPERTY(int statusChunk READ statusChunk NOTIFY statusChanged)
  Q_PROPERTY(int statusTotalChunks READ statusTotalChunks NOTIFY statusChanged)
  Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
  Q_PROPERTY(QString activeResultID READ activeResultIDText WRITE setActiveResultIDText NOTIFY activeResultIDChanged)

public:
  // Why a summary cannot be made: no language model is active. Meetings say the same.
  static constexpr const char* kNoLanguageModel =
      "Für Zusammenfassungen bitte unter Einstellungen › Erweitert zuerst ein Sprachpaket aktivieren.";

  struct Status {
    enum class Kind { decoding, transcribing, summarizing, error, idle };
    Kind kind = Kind::idle;
    std::string fileName;  // decoding, transcribing, summarizing
    int chunk = 0;         // transcribing, from 1
    int totalChunks = 0;
    std::string message;  // error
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

  using QObject::QObject;

  virtual const Status& status() const = 0;
  virtual const std::vector<JobResult>& results() const = 0;
  virtual const std::optional<Uuid>& activeResultID() const = 0;
  virtual void setActiveResultID(std::optional<Uuid> id) = 0;
  // The selected result, else the newest; none without results.
  virtual const JobResult* activeResult() const = 0;

  virtual QCoro::Task<> transcribeFile(std::filesystem::path file, TranscribeFn transcribe,
                                       std::vector<DictionaryEntry> dictionary, std::string languageCode) = 0;
  virtual QCoro::Task<> summarize(Uuid resultID, RefineFn refine, MurvelSettings settings,
                                  std::vector<DictionaryEntry> dictionary) = 0;
  virtual void deleteResult(const Uuid& id) = 0;

  // What QML reads, from the values above.
  QString statusKind() const;
  QString statusFileName() const { return QString::fromStdString(status().fileName); }
  QString statusMessage() const { return QString::fromStdString(status().message); }
  int statusChunk() const { return status().chunk; }
  int statusTotalChunks() const { return status().totalChunks; }
  int resultCount() const { return static_cast<int>(results().size()); }
  QString activeResultIDText() const;
  void setActiveResultIDText(const QString& id);

signals:
  void statusChanged();
  void resultsChanged();
  void activeResultIDChanged();
};

}  // namespace murvel
