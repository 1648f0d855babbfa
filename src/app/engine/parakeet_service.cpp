#include "app/engine/parakeet_service.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <qcoro/qcorosignal.h>

#include <chrono>

#include "app/llm_core/model_failure_text.h"
#include "app/services/off_main_thread.h"
#include "app/services/service_error.h"
#include "base/xdg.h"
#include "kit/speech/parakeet_runtime.h"
#include "runtime/hub/hub_model_downloader.h"

namespace murvel {

namespace fs = std::filesystem;

namespace {

std::int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

bool holdsModel(const fs::path& modelFolder) {
  std::error_code ec;
  for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
    if (!fs::exists(modelFolder / name, ec)) return false;
  return true;
}

QString failureText(const std::exception_ptr& e) { return QString::fromStdString(speechModelFailureText(e)); }

// The downloader of the process's speech runtime, when this file made it: a cancel
// reaches the running download through it.
std::weak_ptr<hub::HubModelDownloader>& processDownloader() {
  static std::weak_ptr<hub::HubModelDownloader> downloader;
  return downloader;
}

}  // namespace

fs::path ParakeetService::discoverBestModelsRoot() {
  const fs::path support = xdg::dataHome();
  const fs::path candidates[] = {support / runtimeFolderName / "Models", support / "Murvel" / "Models",
                                 support / "Models"};
  for (const auto& root : candidates)
    if (holdsModel(root / quorvin::ParakeetEngine::modelFolderName)) return root;
  return support / "Murvel" / "Models";
}

ParakeetService::ParakeetService(QObject* parent)
    : ParakeetService(discoverBestModelsRoot(), nullptr, parent) {}

ParakeetService::ParakeetService(fs::path modelsRoot, std::unique_ptr<quorvin::ParakeetEngine> engine, QObject* parent)
    : SpeechModelService(parent), activeModelFolder_(modelsRoot / quorvin::ParakeetEngine::modelFolderName) {
  if (!engine) {
    if (!quorvin::ParakeetEngine::runtime()) {
      auto downloader = std::make_shared<hub::HubModelDownloader>();
      processDownloader() = downloader;
      quorvin::ParakeetEngine::setRuntime(std::make_shared<quorvin::ParakeetRuntime>(downloader));
    }
    engine = std::make_unique<quorvin::ParakeetEngine>(modelsRoot, true, quorvin::SpeechPackSource::huggingFace());
  }
  engine_ = std::move(engine);
}

ParakeetService::~ParakeetService() = default;

void ParakeetService::setState(State s) {
  if (s == state_) return;
  state_ = std::move(s);
  emit stateChanged();
}

QString ParakeetService::stateText() const {
  switch (state_.kind) {
    case State::Kind::idle: return QStringLiteral("idle");
    case State::Kind::missing: return QStringLiteral("missing");
    case State::Kind::downloading: return QStringLiteral("downloading");
    case State::Kind::loading: return QStringLiteral("loading");
    case State::Kind::ready: return QStringLiteral("ready");
    case State::Kind::failed: return QStringLiteral("failed");
  }
  return {};
}

QString ParakeetService::notReadyMessage(bool modelFilesOnDisk) {
  // The speech-quality page has no sidebar item: name the way there from the settings.
  if (modelFilesOnDisk)
    return QStringLiteral("Die Datei der Spracherkennung ist beschädigt. Bitte unter Einstellungen › Erweitert › "
                          "„Lokale Sprachmodelle & Speicher“ neu laden.");
  return QStringLiteral("Die Spracherkennung ist noch nicht geladen. Bitte unter Einstellungen › Erweitert › "
                        "„Lokale Sprachmodelle & Speicher“ laden.");
}

bool ParakeetService::isDownloadedOnDisk() const { return holdsModel(activeModelFolder_); }

QCoro::Task<> ParakeetService::warmUpIfInstalled() {
  if (state_.kind == State::Kind::ready) co_return;
  if (!isDownloadedOnDisk()) {
    setState(State::missing());
    co_return;
  }
  setState(State::loading());
  const auto started = std::chrono::steady_clock::now();
  QPointer<ParakeetService> self(this);
  auto engine = engine_;
  auto future = startOffMainThread([engine] { engine->prepare(false); });
  auto outcome = co_await future;
  if (!self) co_return;
  if (outcome.error) setState(State::failed(failureText(outcome.error)));
  else
    setState(State::ready(elapsedMs(started)));
}

QCoro::Task<ParakeetService::Transcription> ParakeetService::transcribe(std::vector<float> samples,
                                                                      QString languageCode) {
  QPointer<ParakeetService> self(this);
  if (state_.kind != State::Kind::ready) {
    // Named, not awaited as a temporary: see off_main_thread.h.
    auto warming = warmUpIfInstalled();
    co_await warming;
  }
  if (!self) throw ServiceError("Murvel.ASR", 2, notReadyMessage(false).toStdString());
  if (state_.kind != State::Kind::ready)
    throw ServiceError("Murvel.ASR", 2, notReadyMessage(isDownloadedOnDisk()).toStdString());
  const auto started = std::chrono::steady_clock::now();
  auto engine = engine_;
  std::string language = languageCode.toStdString();
  auto future = startOffMainThread(
      [engine, samples = std::move(samples), language] { return engine->transcribe(samples, language); });
  auto outcome = co_await future;
  auto text = takeResult(std::move(outcome));
  const std::int64_t ms = elapsedMs(started);
  if (self && lastTranscribeMs_ != ms) {
    lastTranscribeMs_ = ms;
    emit lastTranscribeMsChanged();
  }
  co_return Transcription{QString::fromStdString(text.value_or(std::string())).trimmed(), ms};
}

QCoro::Task<> ParakeetService::downloadAndLoad() {
  QPointer<ParakeetService> self(this);
  if (downloadAndLoadRunning_) {
    auto finished = qCoro(this, &ParakeetService::downloadAndLoadFinished);
    co_await finished;
    co_return;
  }
  downloadAndLoadRunning_ = true;
  cancelRequested_ = false;
  setState(isDownloadedOnDisk() ? State::loading() : State::downloading(0.1));
  const auto started = std::chrono::steady_clock::now();
  // The engine calls back on its own threads; only the main thread touches the state.
  // Updates still on their way when this run has ended must not cover its outcome: a
  // late "loading" would hide a failure behind the load button.
  const std::uint64_t run = ++downloadRun_;
  murvel::Uuid observer = engine_->observe([self, run](const quorvin::SpeechPackStatus& status) {
    // Posted to the application, not to the service: the service may be deleted on
    // the main thread while this runs, and only the main thread may look at `self`.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, status, run] {
          if (!self || self->downloadRun_ != run || status.kind() != quorvin::SpeechPackStatus::Kind::loading) return;
          double p = status.progress().value_or(0);
          self->setState(p > 0.01 && p < 0.99 ? State::downloading(p) : State::loading());
        },
        Qt::QueuedConnection);
  });
  auto engine = engine_;
  auto future = startOffMainThread([engine] { engine->prepare(true); });
  auto outcome = co_await future;
  if (!self) {
    // The service is gone: nothing is queued on it any more, and `this` must not be touched.
    engine->removeObserver(observer);
    co_return;
  }
  // The observer goes after the status updates already queued have run; they change
  // nothing any more.
  ++downloadRun_;
  QMetaObject::invokeMethod(
      this, [engine, observer] { engine->removeObserver(observer); }, Qt::QueuedConnection);
  if (outcome.error && cancelRequested_) setState(State::missing());
  else if (outcome.error) setState(State::failed(failureText(outcome.error)));
  else
    setState(State::ready(elapsedMs(started)));
  downloadAndLoadRunning_ = false;
  emit downloadAndLoadFinished();
}

void ParakeetService::cancelDownload() {
  if (!downloadAndLoadRunning_ || state_.kind != State::Kind::downloading) return;
  cancelRequested_ = true;
  if (auto downloader = processDownloader().lock()) downloader->cancel();
}

}  // namespace murvel
