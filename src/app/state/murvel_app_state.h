// The root of the application state: it owns the workspace with its one save path, the
// desktop services and the feature objects, and decides what spans them: the phase the
// HUD, tray and sidebar show (hud()), a meeting refused while a dictation runs, the
// dictation's HUD, the sync a list edit asks for. The features: the dictation
// (DictationState), what the HUD shows (HudState), the services' readiness
// (ReadinessState), meetings (MeetingState), file jobs (FileJobsState), the sync
// (SyncState) and the settings with the workspace edits (SettingsState).
//
// Main thread only. Properties notify only when their value really changes; an edit of
// the workspace always notifies workspaceChanged.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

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
class ShortcutNotifications;
class UserDefaults;

class MurvelAppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application makes the one state")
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

  static constexpr std::chrono::milliseconds kHousekeepingInterval = ReadinessState::kHousekeepingInterval;
  static constexpr double kSessionNoticeSeconds = 6.0;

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
  void scheduleAutoHide(double seconds);

  // ---- The dictation: from the hotkey to the history record, and the work after it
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

  // The readiness as the pages that do not take the feature yet read it.
  SpeechServices::SpeechStatus speechStatus(double* downloadProgress = nullptr) const {
    return readiness_->speechStatus(downloadProgress);
  }
  SpeechStatusForQml::Kind speechStatusKind() const { return readiness_->speechStatusKind(); }
  double speechProgress() const { return readiness_->speechProgress(); }
  bool microphoneAuthorized() const { return readiness_->microphoneAuthorized(); }
  bool accessibilityAuthorized() const { return readiness_->accessibilityAuthorized(); }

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
  bool didBootstrap() const { return didBootstrap_; }

signals:
  void workspaceChanged();
  void hudDemoPinnedChanged();
  void availableInputDevicesChanged();
  void detectedCallAppChanged();
  void sessionNoticeChanged();
  // A change of a synced list wants a quiet sync pass (when sync is on).
  void silentSyncRequested();
  // The speech model's state or a permission changed.
  void serviceStatusChanged();

private:
  void setPhase(DictationPhase phase);
  void setHudDemoPinned(bool value);
  void publishHudContext();
  void linkDictation();

  void showHud();
  void hideHud();
  void publishHudMeeting();
  void linkMeetings();
  void requestSilentSyncIfEnabled();
  MacDiagnosticLog& diagnosticLog();
  // What each feature object is given.
  FeatureContext featureContext();

  DictationServices services_;
  std::shared_ptr<StateScheduler> scheduler_;
  MacDiagnosticLog* diagnosticLog_ = nullptr;
  std::unique_ptr<WorkspaceHolder> holder_;
  AudioArchiveStore& audioArchive_;
  std::unique_ptr<HudState> hud_;
  std::unique_ptr<ReadinessState> readiness_;

  MurvelWorkspaceData& workspace_;  // the holder's copy
  bool didBootstrap_ = false;

  std::unique_ptr<UserDefaults> userDefaults_;
  std::shared_ptr<Updater> updater_;
  std::shared_ptr<ShortcutNotifications> shortcuts_;
  std::unique_ptr<MeetingState> meetings_;
  std::unique_ptr<FileJobsState> fileJobs_;
  std::unique_ptr<DictationState> dictation_;
  std::unique_ptr<SyncState> sync_;
  std::unique_ptr<SettingsState> settings_;
  std::unique_ptr<NavigationState> navigation_;
  std::unique_ptr<DesktopActions> desktop_;
};

}  // namespace murvel
