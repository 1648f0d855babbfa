// The root of the application state: it owns the workspace and the desktop services, the
// feature objects (hud(): what the HUD shows and when; readiness(): whether the services
// are ready and what the user is told about them) and decides what spans them (the HUD's
// phase, a meeting refused while a dictation runs). It still runs the dictation from the
// hotkey to the pasted text and the history record, and the features not yet in objects
// of their own.
//
// Main thread only. Properties notify only when their value really changes; an edit of
// the workspace always notifies workspaceChanged. Long work (transcription, refinement)
// is awaited as coroutines that resume on the main thread; they and every timer check
// through a QPointer that the state still exists. Each group of commands lives in its
// own source file: construction here, then dictation_start.cpp, live_insertion.cpp and
// stop_pipeline.cpp. The work on a dictation after the fact and the learned-word offer
// (DictationState), what the HUD shows (HudState), the services' readiness
// (ReadinessState), meetings (MeetingState), file jobs (FileJobsState), the sync
// (SyncState) and the settings with the workspace edits (SettingsState) are feature
// objects of their own. The decisions that need no Qt are in dictation_rules.h and
// meeting_rules.h.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/dictation_phase.h"
#include "app/services/dictation_services.h"
#include "app/services/hud_view.h"
#include "app/services/sync_service.h"
#include "app/state/desktop_actions.h"
#include "app/state/dictation_run.h"
#include "app/state/feature_context.h"
#include "app/state/hud_state.h"
#include "app/state/murvel_app_state_options.h"
#include "app/state/navigation_state.h"
#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/state/sidebar_tab.h"
#include "app/state/state_scheduler.h"
#include "app/state/sync_state.h"
#include "app/state/view_enums.h"
#include "app/state/workspace_holder.h"
#include "base/uuid.h"
#include "core/workspace/audio_archive.h"
#include "core/workspace/meeting.h"
#include "core/workspace/workspace_data.h"

namespace murvel {

class DictationState;
class FileJobsState;
class MeetingState;
class UserDefaults;

class MurvelAppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application makes the one state")
  Q_PROPERTY(murvel::PhaseForQml::Kind phaseKind READ phaseKind NOTIFY phaseChanged)
  Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
  Q_PROPERTY(QString phaseMessage READ phaseMessage NOTIFY phaseChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY phaseChanged)
  Q_PROPERTY(QList<qreal> spectrumBars READ spectrumBarsForView NOTIFY spectrumBarsChanged)
  Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
  Q_PROPERTY(double recordingElapsed READ recordingElapsed NOTIFY recordingElapsedChanged)
  Q_PROPERTY(QString activeAppName READ activeAppNameText NOTIFY activeAppNameChanged)
  Q_PROPERTY(QString activeModeName READ activeModeNameText NOTIFY activeModeNameChanged)
  Q_PROPERTY(bool activeIsCommandMode READ activeIsCommandMode NOTIFY activeIsCommandModeChanged)
  Q_PROPERTY(QObject* hud READ hudObject CONSTANT)
  Q_PROPERTY(QObject* dictation READ dictationObject CONSTANT)
  Q_PROPERTY(QObject* readiness READ readinessObject CONSTANT)
  Q_PROPERTY(QObject* parakeet READ parakeetObject CONSTANT)
  Q_PROPERTY(QObject* llm READ llmObject CONSTANT)
  Q_PROPERTY(QObject* permissions READ permissionsObject CONSTANT)
  Q_PROPERTY(QObject* meetings READ meetingsObject CONSTANT)
  Q_PROPERTY(QObject* fileJobs READ fileJobsObject CONSTANT)
  Q_PROPERTY(QObject* updater READ updaterObject CONSTANT)
  Q_PROPERTY(murvel::SyncState* sync READ syncObject CONSTANT)
  Q_PROPERTY(murvel::SettingsState* settings READ settingsObject CONSTANT)
  Q_PROPERTY(murvel::NavigationState* navigation READ navigationObject CONSTANT)
  Q_PROPERTY(murvel::DesktopActions* desktop READ desktopObject CONSTANT)

public:
  using Phase = DictationPhase;

  using Options = MurvelAppStateOptions;

  static constexpr std::chrono::milliseconds kLiveTick{250};
  static constexpr std::chrono::milliseconds kHousekeepingInterval = ReadinessState::kHousekeepingInterval;
  static constexpr double kSessionNoticeSeconds = 6.0;
  static constexpr std::chrono::milliseconds kStopSettle{160};
  // The microphone counts as allowed while the sound server answers: a refusal means
  // that there is none to record from.
  static constexpr const char* kSoundServerUnreachable =
      "Der Audiodienst (PulseAudio oder PipeWire) ist nicht erreichbar";
  static constexpr const char* kNoSpeech = "Keine Sprache erkannt";
  static constexpr const char* kNoResult = "Kein Ergebnis erzeugt";
  // A dictation without a speech model: kept in the history with its audio.
  static constexpr const char* kSpeechModelMissingKept = "Kein Sprachmodell – Aufnahme im Verlauf gesichert";

  // Loads the workspace and applies the onboarding rule; starts nothing.
  // Every role of `services` must be there.
  MurvelAppState(DictationServices services, std::shared_ptr<StateScheduler> scheduler, Options options = {},
                 QObject* parent = nullptr);
  ~MurvelAppState() override;

  // The HUD: the state keeps it up to date, shows and hides it and answers its clicks.
  void setHudView(HudView* view);
  // Whether the services are ready, and what the user is told about them.
  ReadinessState& readiness() { return *readiness_; }
  QObject* readinessObject() const { return readiness_.get(); }
  // What the HUD shows and when.
  HudState& hud() { return *hud_; }
  QObject* hudObject() const { return hud_.get(); }
  OutputServices& outputServices() { return *services_.output; }
  SpeechServices& speechServices() { return *services_.speech; }
  RefinementServices& refinementServices() { return *services_.refinement; }
  PlatformServices& platformServices() { return *services_.platform; }
  QObject* parakeetObject() const { return services_.speech->speechServiceObject(); }
  QObject* llmObject() const { return services_.refinement->languageModelServiceObject(); }
  QObject* permissionsObject() const { return services_.platform->permissionsObject(); }
  StateScheduler& scheduler() { return *scheduler_; }

  // ---- Start-up and housekeeping
  Q_INVOKABLE void bootstrapIfNeeded();
  Q_INVOKABLE void toggleHUDPreview();
  // What the HUD demonstration names: the application, the mode, whether a command.
  void setHudDemoContext(bool commandMode, const std::string& appName, const std::string& modeName);
  void scheduleAutoHide(double seconds);

  // ---- Dictation
  Q_INVOKABLE void startDictation(bool handsFree);
  Q_INVOKABLE void cancelDictation();
  Q_INVOKABLE void stopAndProcessDictation();
  // Sidebar, tray and toggle shortcut: stop a recording, leave a busy one alone, else start
  // hands-free.
  Q_INVOKABLE void toggleDictation();
  void handleHotkeyAction(HotkeyAction action);

  // ---- Re-process, restyle and the learned-word offer
  DictationState& dictation() { return *dictation_; }
  QObject* dictationObject() const;

  // ---- Settings, workspace edits and the desktop opt-ins
  SettingsState& settings() { return *settings_; }
  SettingsState* settingsObject() const { return settings_.get(); }

  // ---- Meetings and file jobs: features of their own
  MeetingState& meetings() { return *meetings_; }
  QObject* meetingsObject() const;
  FileJobsState& fileJobs() { return *fileJobs_; }
  QObject* fileJobsObject() const;

  // ---- Sync, transfer and the problem report
  SyncState& sync() { return *sync_; }
  SyncState* syncObject() const { return sync_.get(); }

  // ---- The shown page, the first-run wizard and the window's activation
  NavigationState& navigation() { return *navigation_; }
  NavigationState* navigationObject() const { return navigation_.get(); }
  // ---- What the pages ask of the desktop themselves
  DesktopActions& desktop() { return *desktop_; }
  DesktopActions* desktopObject() const { return desktop_.get(); }

  // ---- Updates
  Updater& updater() { return *updater_; }
  QObject* updaterObject() const;

  // ---- Reading
  const MurvelWorkspaceData& workspace() const { return workspace_; }
  // An in-place edit: call workspaceEdited() afterwards (or use the commands).
  MurvelWorkspaceData& mutableWorkspace() { return workspace_; }
  void workspaceEdited();
  // Queues a copy of the workspace for writing on the save worker (false while saves are
  // suspended); the file follows within one write.
  bool saveWorkspace();
  // Waits until every queued save is written; true when the newest reached the file.
  bool flushWorkspaceSaves() { return holder_->flush(); }
  // While suspended nothing reaches the workspace file (the screenshot mode shows a
  // history that is not the user's); a save asked for meanwhile is dropped and returns
  // false.
  void setSavesSuspended(bool suspended) { holder_->setSavesSuspended(suspended); }
  bool savesSuspended() const { return holder_->savesSuspended(); }
  const AudioArchiveStore& audioArchive() const { return holder_->audioArchive(); }
  WorkspaceHolder& workspaceHolder() { return *holder_; }

  PhaseForQml::Kind phaseKind() const { return PhaseForQml::of(phase_.kind); }
  // The readiness as the pages that do not take the feature yet read it.
  SpeechServices::SpeechStatus speechStatus(double* downloadProgress = nullptr) const {
    return readiness_->speechStatus(downloadProgress);
  }
  SpeechStatusForQml::Kind speechStatusKind() const { return readiness_->speechStatusKind(); }
  double speechProgress() const { return readiness_->speechProgress(); }
  bool microphoneAuthorized() const { return readiness_->microphoneAuthorized(); }
  bool accessibilityAuthorized() const { return readiness_->accessibilityAuthorized(); }

  const Phase& phase() const { return phase_; }
  QString phaseName() const;
  QString phaseMessage() const;
  bool isBusy() const { return phase_.isBusy(); }
  const std::vector<float>& spectrumBars() const { return spectrumBars_; }
  QList<qreal> spectrumBarsForView() const;
  double audioLevel() const { return audioLevel_; }
  double recordingElapsed() const { return recordingElapsed_; }
  const std::optional<std::string>& activeAppName() const { return activeAppName_; }
  QString activeAppNameText() const;
  const std::string& activeModeName() const { return activeModeName_; }
  QString activeModeNameText() const { return QString::fromStdString(activeModeName_); }
  bool activeIsCommandMode() const { return activeIsCommandMode_; }
  bool hudDemoPinned() const { return hud_->demoPinned(); }
  const std::vector<audio::AudioInputDevice>& availableInputDevices() const {
    return readiness_->availableInputDevices();
  }
  Q_INVOKABLE void refreshInputDevices() { readiness_->refreshInputDevices(); }
  const std::optional<std::string>& detectedCallApp() const { return readiness_->detectedCallApp(); }
  QString detectedCallAppText() const { return readiness_->detectedCallAppText(); }
  const std::optional<std::string>& dismissedCallApp() const { return readiness_->dismissedCallApp(); }
  // The call banner's dismissal.
  void dismissCallBanner() { readiness_->dismissCallBanner(); }
  // Why hotkey and paste cannot work in this session (a Wayland session), said once at
  // start-up by the studio window until dismissed and by the HUD.
  const std::optional<std::string>& sessionNotice() const { return readiness_->sessionNotice(); }
  QString sessionNoticeText() const { return readiness_->sessionNoticeText(); }
  void dismissSessionNotice() { readiness_->dismissSessionNotice(); }
  bool didMuteOutputForRecording() const { return mutedOutputSink_.has_value(); }
  const std::optional<ActiveAppSnapshot>& capturedSnapshot() const { return capturedSnapshot_; }
  bool isLiveLoopRunning() const { return livePreviewTask_ && !livePreviewTask_->isFinished(); }
  const std::vector<std::string>& committedSentenceChunks() const { return committedSentenceChunks_; }
  bool didBootstrap() const { return didBootstrap_; }

  // The meter feed: safe to call from any thread.
  void receiveSpectrum(std::vector<float> bars, float level, double elapsed);

signals:
  void workspaceChanged();
  void phaseChanged();
  void spectrumBarsChanged();
  void audioLevelChanged();
  void recordingElapsedChanged();
  void activeAppNameChanged();
  void activeModeNameChanged();
  void activeIsCommandModeChanged();
  void hudDemoPinnedChanged();
  void availableInputDevicesChanged();
  void detectedCallAppChanged();
  void sessionNoticeChanged();
  // A change of a synced list wants a quiet sync pass (when sync is on).
  void silentSyncRequested();
  // The speech model's state or a permission changed.
  void serviceStatusChanged();

private:
  using LiveValues = dictation::LiveValues;
  using LiveSentences = dictation::LiveSentences;
  using StoppedDictation = dictation::StoppedDictation;
  using StopText = dictation::StopText;

  // Setters that notify only on change.
  void setPhase(Phase phase);
  void setSpectrumBars(std::vector<float> bars);
  void setAudioLevel(double level);
  void setRecordingElapsed(double seconds);
  void setActiveAppName(std::optional<std::string> name);
  void setActiveModeName(std::string name);
  void setActiveIsCommandMode(bool value);
  void setHudDemoPinned(bool value);
  void publishHudContext();

  void showHud();
  void hideHud();
  void publishHudMeeting();
  void linkMeetings();
  void requestSilentSyncIfEnabled();
  MacDiagnosticLog& diagnosticLog();
  // What each feature object is given.
  FeatureContext featureContext();

  void startDictationAttempt(bool handsFree, bool mayAskForMicrophone);
  QCoro::Task<> askForMicrophoneThenStart(bool handsFree);
  // A stop or cancel while the microphone is being asked for: the start does not follow.
  void withdrawMicrophoneStart();
  void unmuteIfMuted();
  void onCorrectionCandidate(std::string spoken, std::string written);

  void startSentencePauseStreamingLoop();
  bool isStillInLiveStreamTargetApp();
  std::optional<std::string> recentCommittedContext(size_t maxChars) const;
  QCoro::Task<> liveLoop(StateTaskHandle task, LiveValues values);
  QCoro::Task<> commitSentence(StateTaskHandle task, LiveValues values, std::vector<float> gated,
                               std::vector<float> keep, std::optional<std::string> context);

  // The stop pipeline's steps (stop_pipeline.cpp). Each step that ends the dictation
  // itself answers so (true, or none), and the pipeline goes no further.
  QCoro::Task<> runPipeline(LiveValues values);
  // None when the state went away meanwhile.
  QCoro::Task<std::optional<StoppedDictation>> finishRecording();
  StoppedDictation takeStoppedDictation(std::vector<float> rest, double duration);
  bool endIfTooShort(const LiveValues& values, const StoppedDictation& stopped, const MurvelSettings& settings);
  // Empty text where there is no speech to recognise; none when recognition failed or the
  // state went away.
  QCoro::Task<std::optional<SpeechServices::SpeechResult>> recogniseRest(const LiveValues& values,
                                                                         StoppedDictation& stopped,
                                                                         const MurvelSettings& settings);
  bool endIfNoSpeech(const LiveValues& values, const StoppedDictation& stopped,
                     const SpeechServices::SpeechResult& speech, const MurvelSettings& settings);
  // Inserts the refined text after the live sentences, records and shows it.
  void insertStopText(const LiveValues& values, const StoppedDictation& stopped,
                      const SpeechServices::SpeechResult& speech, const llmcore::RefinementResult& refined,
                      const MurvelSettings& settings);
  // Ends a dictation that produced no further text: the live sentences are recorded, or
  // the saved clipboard of a live stream that inserted nothing is dropped.
  void keepForLaterRecognition(const LiveValues& values, const StoppedDictation& stopped, bool restoreClipboard);
  void endWithoutFurtherText(const LiveValues& values, const StoppedDictation& stopped, bool restoreClipboard,
                             std::int64_t asrMs);
  llmcore::RefineRequest refineRequest(const LiveValues& values, const LiveSentences& live, std::string transcript,
                                       const MurvelSettings& settings) const;
  // The history record of a stopped dictation: its live sentences, then the text the stop
  // added, if it added one.
  DictationRecord dictationRecord(const LiveValues& values, const StoppedDictation& stopped, std::int64_t asrMs,
                                  const StopText* added) const;
  void insertRecord(DictationRecord record);
  void archiveAndInsert(DictationRecord record, const std::vector<float>& audio, AudioRetentionPolicy retention);
  void showInsertedResult(const LiveValues& values, const llmcore::RefinementResult& refined, std::int64_t asrMs,
                          InsertionOutcome outcome, const MurvelSettings& settings);

  DictationServices services_;
  std::shared_ptr<StateScheduler> scheduler_;
  MacDiagnosticLog* diagnosticLog_ = nullptr;
  std::unique_ptr<WorkspaceHolder> holder_;
  AudioArchiveStore& audioArchive_;
  std::unique_ptr<HudState> hud_;
  std::unique_ptr<ReadinessState> readiness_;

  MurvelWorkspaceData& workspace_;  // the holder's copy
  Phase phase_;
  std::vector<float> spectrumBars_;
  double audioLevel_ = 0;
  double recordingElapsed_ = 0;
  std::optional<std::string> liveStreamTargetBundleID_;
  StateTaskHandle livePreviewTask_;
  std::vector<std::string> committedSentenceChunks_;
  std::vector<std::string> committedRawChunks_;
  StateTaskHandle inFlightSentenceCommit_;
  std::optional<std::string> activeAppName_;
  std::string activeModeName_ = "Standard";
  bool activeIsCommandMode_ = false;
  std::optional<std::string> mutedOutputSink_;
  std::optional<ActiveAppSnapshot> capturedSnapshot_;
  enum class MicrophoneStart { wanted, withdrawn };
  std::optional<MicrophoneStart> microphoneStart_;  // a start waits for the microphone's answer
  bool didBootstrap_ = false;

  std::unique_ptr<UserDefaults> userDefaults_;
  std::shared_ptr<Updater> updater_;
  std::unique_ptr<MeetingState> meetings_;
  std::unique_ptr<FileJobsState> fileJobs_;
  std::unique_ptr<DictationState> dictation_;
  std::unique_ptr<SyncState> sync_;
  std::unique_ptr<SettingsState> settings_;
  std::unique_ptr<NavigationState> navigation_;
  std::unique_ptr<DesktopActions> desktop_;

  // One number per dictation: a live commit of an earlier dictation never touches a later
  // one.
  std::uint64_t dictationSerial_ = 0;
  bool liveStreamBegun_ = false;
  // Gated audio of live sentences that were not inserted (the target went to the back,
  // the paste fell back to the clipboard, recognition failed): it goes to the next
  // sentence or to the stop, so no spoken word is lost. It passed the voice gate once and
  // is not judged again.
  std::vector<float> uncommittedLiveAudio_;
  // Every sample drained during this dictation, so the archive holds the whole recording.
  std::vector<float> drainedAudio_;
};

}  // namespace murvel
