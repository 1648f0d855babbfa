// The desktop application's one entry to speech recognition: picks the folder that holds
// the speech model, wraps one speech engine and shows its work as one observable state.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "kit/speech/parakeet_engine.h"
#include "runtime/asr/speech_runtime.h"

namespace murvel {

class ParakeetService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)

public:
  struct State {
    enum class Kind { idle, missing, downloading, loading, ready, failed };
    Kind kind = Kind::idle;
    double progress = 0;     // downloading
    std::int64_t loadMs = 0; // ready
    QString message;         // failed
    static State idle() { return {}; }
    static State missing() { return make(Kind::missing); }
    static State downloading(double p) { return make(Kind::downloading, p); }
    static State loading() { return make(Kind::loading); }
    static State ready(std::int64_t ms) { return make(Kind::ready, 0, ms); }
    static State failed(QString m) { return make(Kind::failed, 0, 0, std::move(m)); }
    static State make(Kind k, double p = 0, std::int64_t ms = 0, QString m = {}) {
      State s;
      s.kind = k;
      s.progress = p;
      s.loadMs = ms;
      s.message = std::move(m);
      return s;
    }
    bool operator==(const State& o) const;
  };

  struct Transcription {
    QString text;
    std::int64_t ms = 0;
  };

  // Picks the models root and makes the engine (fixed root, downloads allowed, hub source).
  explicit ParakeetService(QObject* parent = nullptr);
  // For a given root and engine.
  ParakeetService(std::filesystem::path modelsRoot, std::unique_ptr<quorvin::ParakeetEngine> engine,
                  QObject* parent = nullptr);
  ~ParakeetService() override;

  static std::filesystem::path discoverBestModelsRoot();
  // The folder of the speech runtime's own models, first among the candidates.
  static constexpr const char* runtimeFolderName = asr::kRuntimeFolderName;

  const State& state() const { return state_; }
  QString stateText() const;
  const std::filesystem::path& activeModelFolder() const { return activeModelFolder_; }
  std::optional<std::int64_t> lastTranscribeMs() const { return lastTranscribeMs_; }
  bool isDownloadedOnDisk() const;
  // What a dictation says when the model is not ready: files present but unusable mean a
  // damaged model, else one that was never loaded.
  static QString notReadyMessage(bool modelFilesOnDisk);

  QCoro::Task<> warmUpIfInstalled();
  // Throws ServiceError "Murvel.ASR" code 2 when the model cannot be made ready, and the
  // engine's errors unchanged.
  QCoro::Task<Transcription> transcribe(std::vector<float> samples, QString languageCode);
  // A call while another one runs joins it: it returns when that one ends, and the model
  // folder is never fetched or loaded twice at once.
  QCoro::Task<> downloadAndLoad();
  bool isDownloadAndLoadRunning() const { return downloadAndLoadRunning_; }
  // Stops a running download; the model is then missing, not failed.
  void cancelDownload();

signals:
  void stateChanged();
  void activeModelFolderChanged();
  void lastTranscribeMsChanged();
  void downloadAndLoadFinished();

private:
  void setState(State s);

  State state_;
  std::filesystem::path activeModelFolder_;
  std::optional<std::int64_t> lastTranscribeMs_;
  std::shared_ptr<quorvin::ParakeetEngine> engine_;
  bool downloadAndLoadRunning_ = false;
  bool cancelRequested_ = false;
  std::uint64_t downloadRun_ = 0;  // the download whose status updates still count
};

}  // namespace murvel
