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

#include "app/services/speech_model_service.h"
#include "kit/speech/parakeet_engine.h"
#include "runtime/asr/speech_runtime.h"

namespace murvel {

class ParakeetService : public SpeechModelService {
  Q_OBJECT

public:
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

  const State& state() const override { return state_; }
  QString stateText() const override;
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
  QCoro::Task<> downloadAndLoad() override;
  bool isDownloadAndLoadRunning() const { return downloadAndLoadRunning_; }
  // Stops a running download; the model is then missing, not failed.
  void cancelDownload() override;

signals:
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
