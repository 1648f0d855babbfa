/*
 * Combines settings, readiness and the two model services into the values the page shows, and
 * passes its clicks on to them. The getters compute their results from the current state at each
 * call, so the connected signals only tell QML to read again; the page's own state is just the
 * unfolded flag. Both services may be absent, in which case the values that depend on them fall
 * back to readiness, a default or an empty result. Engine ids arrive from QML as strings and are
 * parsed before an action uses them.
 */
#include "app/ui/models/speech_quality_page_model.h"

#include <QFuture>
#include <QPointer>
#include <QVariantMap>

#include "app/services/language_model_service.h"
#include "app/services/speech_model_service.h"
#include "app/ui/models/speech_quality_texts.h"

namespace murvel {

namespace sq = speechquality;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Translates the readiness's status into the service's kinds, so that both sources go through the
// same sq::speechControl rule. Failed leaves the switch and shares the final return with any value
// outside the enum.
SpeechModelService::State::Kind kindOf(SpeechStatusForQml::Kind k) {
  using K = SpeechModelService::State::Kind;
  switch (k) {
    case SpeechStatusForQml::Idle: return K::idle;
    case SpeechStatusForQml::Missing: return K::missing;
    case SpeechStatusForQml::Downloading: return K::downloading;
    case SpeechStatusForQml::Loading: return K::loading;
    case SpeechStatusForQml::Ready: return K::ready;
    case SpeechStatusForQml::Failed: break;
  }
  return K::failed;
}

// Translates the row rule's control into the enum QML can read. Busy is also the result for a
// value outside the enum.
SpeechQualityPageModel::Control controlOf(sq::EngineRowAction::Control c) {
  using C = sq::EngineRowAction::Control;
  switch (c) {
    case C::progress: return SpeechQualityPageModel::Progress;
    case C::ready: return SpeechQualityPageModel::Ready;
    case C::failed: return SpeechQualityPageModel::Failed;
    case C::load: return SpeechQualityPageModel::Load;
    case C::activate: return SpeechQualityPageModel::Activate;
    case C::busy: break;
  }
  return SpeechQualityPageModel::Busy;
}

}  // namespace

void SpeechQualityPageModel::featuresAttached() {
  // The readiness's view of the speech model stands in while there is no service.
  connect(readiness_, &ReadinessState::statusChanged, this, [this] {
    if (!speech_) emit speechChanged();
  });
  // The selected row and the visibility of the further engines depend on the active engine in the
  // settings, so a workspace change makes QML read them again.
  connect(settings_, &SettingsState::workspaceChanged, this, &SpeechQualityPageModel::enginesChanged);
}

void SpeechQualityPageModel::setSpeechModel(SpeechModelService* speech) {
  if (setFeature(speech_, speech))
    connect(speech_, &SpeechModelService::stateChanged, this, &SpeechQualityPageModel::speechChanged);
}

void SpeechQualityPageModel::setLanguageModel(LanguageModelService* llm) {
  if (!setFeature(llm_, llm)) return;
  // Model states feed the engine rows. The two signals below share one notification, because the
  // running flag, button title and results are all declared with benchmarkChanged.
  connect(llm_, &LanguageModelService::statesChanged, this, &SpeechQualityPageModel::enginesChanged);
  connect(llm_, &LanguageModelService::isBenchmarkingChanged, this, &SpeechQualityPageModel::benchmarkChanged);
  connect(llm_, &LanguageModelService::benchmarkResultsChanged, this, &SpeechQualityPageModel::benchmarkChanged);
}

// ---- Speech model

SpeechQualityPageModel::Control SpeechQualityPageModel::speechControl() const {
  // The fallback below reads through readiness_, which is null until QML has set it.
  if (!attached()) return LoadButton;
  const auto kind = speech_ ? speech_->state().kind : kindOf(readiness_->speechStatusKind());
  switch (sq::speechControl(kind)) {
    case sq::SpeechControl::progress: return Progress;
    case sq::SpeechControl::ready: return Ready;
    case sq::SpeechControl::busy: return Busy;
    case sq::SpeechControl::failed: return Failed;
    case sq::SpeechControl::loadButton: break;
  }
  return LoadButton;
}

double SpeechQualityPageModel::speechProgress() const {
  if (!attached()) return 0;
  return sq::shownProgress(speech_ ? speech_->state().progress : readiness_->speechProgress());
}

QString SpeechQualityPageModel::speechProgressText() const {
  if (!attached()) return q(sq::percentText(0));
  // The raw progress can be passed on because percentText clamps it itself, so the label and the
  // bar agree.
  return q(sq::percentText(speech_ ? speech_->state().progress : readiness_->speechProgress()));
}

QString SpeechQualityPageModel::speechMessage() const {
  if (speechControl() != Failed) return {};
  // The service supplies its own message; without it a fixed sentence stands in.
  if (speech_) return speech_->state().message;
  return QStringLiteral("Die Spracherkennung ließ sich nicht laden.");
}

void SpeechQualityPageModel::cancelSpeechDownload() {
  if (speech_) speech_->cancelDownload();
}

void SpeechQualityPageModel::cancelEngineDownload(const QString& id) {
  // An id that matches no engine gives an empty result, and the call then does nothing.
  auto engine = fromRawValue<LocalLLMEngineID>(id.toStdString());
  if (engine && llm_) llm_->cancelDownload(*engine);
}

void SpeechQualityPageModel::downloadSpeechModel() {
  if (!speech_) return;
  // The task belongs to the service: it runs on when the page goes.
  auto task = speech_->downloadAndLoad();
  (void)task;
}

// ---- Text engines

QVariantList SpeechQualityPageModel::rows(const std::vector<LocalLLMEngineID>& engines) const {
  QVariantList list;
  if (!attached()) return list;
  const LocalLLMEngineID active = settings_->settings().activeEngine;
  for (LocalLLMEngineID e : engines) {
    const bool selected = e == active;
    // Without the service each engine counts as not downloaded, so its row shows the "Laden"
    // button.
    const auto modelState = llm_ ? llm_->state(e) : llmcore::ModelState::notDownloaded();
    const auto a = sq::engineRowAction(e, modelState, selected);
    list << QVariantMap{{QStringLiteral("id"), q(rawValue(e))},
                        {QStringLiteral("name"), q(displayName(e))},
                        {QStringLiteral("sizeLabel"), q(approximateSizeLabel(e))},
                        {QStringLiteral("subtitle"), q(subtitle(e))},
                        {QStringLiteral("selected"), selected},
                        {QStringLiteral("control"), QVariant::fromValue(controlOf(a.control))},
                        {QStringLiteral("buttonTitle"), q(a.buttonTitle())},
                        {QStringLiteral("primary"), a.primary},
                        {QStringLiteral("eject"), a.eject},
                        {QStringLiteral("trash"), a.trash},
                        {QStringLiteral("progress"), a.progress},
                        {QStringLiteral("progressText"), q(a.progressText)},
                        {QStringLiteral("message"), q(a.message)}};
  }
  return list;
}

QVariantList SpeechQualityPageModel::primaryRows() const { return rows(sq::primaryEngines()); }
QVariantList SpeechQualityPageModel::furtherRows() const { return rows(sq::furtherEngines()); }

bool SpeechQualityPageModel::furtherVisible() const {
  // Checking attached() first keeps the settings pointer from being read before it is set.
  return attached() && sq::furtherEnginesVisible(showMoreOptions_, settings_->settings().activeEngine);
}

void SpeechQualityPageModel::setShowMoreOptions(bool open) {
  if (open == showMoreOptions_) return;
  showMoreOptions_ = open;
  // One signal is enough: the flag, its title and symbol and furtherVisible are all declared with
  // enginesChanged.
  emit enginesChanged();
}

QString SpeechQualityPageModel::moreOptionsTitle() const { return q(sq::moreOptionsTitle(showMoreOptions_)); }
QString SpeechQualityPageModel::moreOptionsSymbol() const { return q(sq::moreOptionsSymbol(showMoreOptions_)); }

void SpeechQualityPageModel::selectEngine(const QString& id) {
  auto engine = fromRawValue<LocalLLMEngineID>(id.toStdString());
  // An id can parse and still name an engine that no row offers, so membership in the lists is
  // checked as well.
  if (engine && sq::isOfferedEngine(*engine) && attached()) settings_->selectEngine(*engine);
}

void SpeechQualityPageModel::loadEngine(const QString& id) {
  auto engine = fromRawValue<LocalLLMEngineID>(id.toStdString());
  if (!engine || !sq::isOfferedEngine(*engine) || !attached()) return;
  // Must be read before selectEngine replaces it; the continuation below needs it to go back.
  const LocalLLMEngineID previous = settings_->settings().activeEngine;
  settings_->selectEngine(*engine);
  // The selection above is made even without the service; only the loading needs it.
  if (!llm_) return;
  // An engine that could not be loaded (failed or cancelled) must not stay the active one:
  // the earlier choice comes back, unless the user picked another engine meanwhile. The
  // state outlives the page.
  QPointer<SettingsState> st(settings_);
  // The continuation captures guarded pointers instead of this, so it does not depend on the page
  // and does nothing once the settings or the service are gone.
  QPointer<LanguageModelService> llm(llm_);
  const LocalLLMEngineID chosen = *engine;
  // Passing the settings object as context makes the continuation run in that object's thread.
  llm_->downloadOrLoad(chosen).then(st.data(), [st, llm, chosen, previous] {
    // Loading the engine that was already active leaves no earlier choice to restore.
    if (!st || !llm || previous == chosen) return;
    // With A active and B chosen, A comes back if B is not ready here and still active. If the
    // user has picked C meanwhile, C stays.
    if (llm->state(chosen).kind() != llmcore::ModelState::Kind::ready && st->settings().activeEngine == chosen)
      st->selectEngine(previous);
  });
}

void SpeechQualityPageModel::ejectEngine() {
  if (llm_) llm_->unloadCurrentMLX();
}

void SpeechQualityPageModel::deleteEngine(const QString& id) {
  auto engine = fromRawValue<LocalLLMEngineID>(id.toStdString());
  // The same isMLX condition decides whether engineRowAction offers the trash button; it is tested
  // again because the id comes from QML.
  if (engine && llm_ && isMLX(*engine)) llm_->deleteCachedModel(*engine);
}

// ---- Quality check

bool SpeechQualityPageModel::isBenchmarking() const { return llm_ && llm_->isBenchmarking(); }

QString SpeechQualityPageModel::benchmarkButtonTitle() const { return q(sq::benchmarkButtonTitle(isBenchmarking())); }

QVariantList SpeechQualityPageModel::benchmarkResults() const {
  QVariantList list;
  if (!llm_) return list;
  for (const auto& s : llm_->core().benchmarkResults())
    list << QVariantMap{{QStringLiteral("id"), q(s.id.str())},
                        {QStringLiteral("label"), q(s.label)},
                        {QStringLiteral("time"), q(sq::sampleTimeText(s.ms))},
                        {QStringLiteral("input"), q(s.input)},
                        {QStringLiteral("output"), q(s.output)}};
  return list;
}

void SpeechQualityPageModel::startBenchmark() {
  // A click while a check is running is dropped. attached() is needed because the arguments below
  // read the settings.
  if (!llm_ || !attached() || llm_->isBenchmarking()) return;
  // The values at the moment of the click; the check belongs to the service.
  llm_->runLiveBenchmark(settings_->settings(), settings_->workspace().dictionary);
}

}  // namespace murvel
