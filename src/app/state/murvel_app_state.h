// The root of the application state: it owns the workspace with its one save path, the
// desktop services and the feature objects, and decides what spans them: the phase the
// HUD, tray and sidebar show (hud()), a meeting refused while a dictation runs, the
// dictation's HUD, the sync a list edit asks for. The features: the dictation
// (DictationState), what the HUD shows (HudState), the services' readiness
// (ReadinessState), meetings (MeetingState), file jobs (FileJobsState), the sync
// (SyncState), the settings with the workspace edits (SettingsState), the shown page and
// the first-run wizard (NavigationState) and what the pages ask of the desktop
// (DesktopActions).
//
// Main thread only. An edit of the workspace always notifies workspaceChanged.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "app/services/dictation_phase.h"
#include "app/services/dictation_services.h"
#include "app/services/hud_view.h"
#include "app/state/desktop_actions.h"
#include "app/state/feature_context.h"
#include "app/state/hud_state.h"
#include "app/state/murvel_app_state_options.h"
#include "app/state/navigation_state.h"
#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/state/state_scheduler.h"
#include "app/state/sync_state.h"
#include "app/state/workspace_holder.h"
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
  // The speech and language models, which the wizard and the models page show.
  Q_PROPERTY(QObject* parakeet READ parakeetObject CONSTANT)
  Q_PROPERTY(QObject* llm READ llmObject CONSTANT)
  Q_PROPERTY(QObject* meetings READ meetingsObject CONSTANT)
  Q_PROPERTY(QObject* fileJobs READ fileJobsObject CONSTANT)
  Q_PROPERTY(QObject* updater READ updaterObject CONSTANT)
  Q_PROPERTY(murvel::SyncState* sync READ syncObject CONSTANT)
  Q_PROPERTY(murvel::SettingsState* settings READ settingsObject CONSTANT)
  Q_PROPERTY(murvel::NavigationState* navigation READ navigationObject CONSTANT)
  Q_PROPERTY(murvel::DesktopActions* desktop READ desktopObject CONSTANT)

public:
  using Options = MurvelAppStateOptions;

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
  // The desktop services, for the shell's test modes.
  const DictationServices& services() const { return services_; }
  QObject* parakeetObject() const { return services_.speech->speechServiceObject(); }
  QObject* llmObject() const { return services_.refinement->languageModelServiceObject(); }

  // ---- Start-up and housekeeping
  Q_INVOKABLE void bootstrapIfNeeded();
  Q_INVOKABLE void toggleHUDPreview();
  bool didBootstrap() const { return didBootstrap_; }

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

  // ---- The workspace: read here, written through the features' commands; the holder
  // saves, flushes and suspends saves.
  const MurvelWorkspaceData& workspace() const { return workspace_; }
  // An in-place edit (tests, the screenshot mode): call workspaceEdited() afterwards.
  MurvelWorkspaceData& mutableWorkspace() { return workspace_; }
  void workspaceEdited();
  WorkspaceHolder& workspaceHolder() { return *holder_; }

signals:
  void workspaceChanged();
  // A change of a synced list wants a quiet sync pass (when sync is on).
  void silentSyncRequested();

private:
  void setPhase(DictationPhase phase);
  void publishHudContext();
  void linkHud();
  void linkDictation();
  void linkSettings();

  void showHud();
  void hideHud();
  void scheduleAutoHide(double seconds);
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
