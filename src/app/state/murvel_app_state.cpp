/*
 * Builds the feature objects around one shared workspace, scheduler and set of services, and wires
 * them together. The features do not call each other here: they report through signals and ask
 * through callbacks, and the root passes both on. The HUD's phase is the state they share, so
 * dictation, a failed meeting start and the demonstration all write it through setPhase.
 * Construction creates and links the parts; bootstrapIfNeeded then attaches the system callbacks
 * and starts the background work.
 */
#include "app/state/murvel_app_state.h"

#include <QMetaObject>
#include <QQmlEngine>

#include <set>
#include <stdexcept>

#include "app/services/diagnostic_log.h"
#include "app/services/file_transcriber.h"
#include "app/services/off_main_thread.h"
#include "app/services/shortcut_notifications.h"
#include "app/services/updater.h"
#include "app/services/user_defaults.h"
#include "app/state/dictation_state.h"
#include "app/state/file_jobs_state.h"
#include "app/state/meeting_state.h"
#include "base/atomic_file.h"
#include "core/sync/sync_engine.h"

namespace murvel {

namespace {

// Lets a pointer be checked in the middle of an initializer. A null updater throws "the state
// needs an updater"; since the constructor then fails, the destructor body, which uses hud_, does
// not run.
template <typename T>
std::shared_ptr<T> required(std::shared_ptr<T> part, const char* what) {
  if (!part) throw std::invalid_argument(std::string("the state needs ") + what);
  return part;
}

// Takes the services by value and hands them on, so that requireAll runs before they are stored in
// services_.
DictationServices everyRole(DictationServices services) {
  services.requireAll();
  return services;
}

}  // namespace

// The parts taken from the options are moved out, so the options must not be read for them again.
// A missing updater, shortcut source or file transcriber ends the construction with
// invalid_argument.
MurvelAppState::MurvelAppState(DictationServices services, std::shared_ptr<StateScheduler> scheduler, Options options,
                               QObject* parent)
    : QObject(parent),
      services_(everyRole(std::move(services))),
      scheduler_(std::move(scheduler)),
      diagnosticLog_(options.diagnosticLog),
      holder_(std::make_unique<WorkspaceHolder>(options.workspaceFile, options.archiveFolder)),
      workspace_(holder_->mutableData()),
      userDefaults_(std::make_unique<UserDefaults>(options.userDefaultsFile ? *options.userDefaultsFile
                                                                            : UserDefaults::standardFile())),
      updater_(required(std::move(options.updater), "an updater")),
      shortcuts_(required(std::move(options.shortcuts), "shortcut notifications")) {
  // Someone who already dictated has seen the first-run wizard; the flag reaches the file
  // with the next save.
  if (!workspace_.settings.hasCompletedOnboarding && !workspace_.history.empty())
    workspace_.settings.hasCompletedOnboarding = true;

  // Each feature built with this context gets the same pointers, so an edit by one is seen by the
  // others.
  const FeatureContext context = featureContext();
  meetings_ = std::make_unique<MeetingState>(context);
  fileJobs_ = std::make_unique<FileJobsState>(context, required(std::move(options.fileTranscriber), "a file transcriber"));
  dictation_ = std::make_unique<DictationState>(context);
  // Unlike the file transcriber, the sync service may be left out; the cloud folder service then
  // takes its place.
  sync_ = std::make_unique<SyncState>(context, options.syncService ? std::move(options.syncService)
                                                                   : std::make_shared<CloudFolderSyncService>());
  settings_ = std::make_unique<SettingsState>(context);
  // Must follow the history check above: with a stored flag of false and one history entry the
  // flag is now true, so navigation receives false.
  navigation_ = std::make_unique<NavigationState>(!workspace_.settings.hasCompletedOnboarding);
  desktop_ = std::make_unique<DesktopActions>(context);
  hud_ = std::make_unique<HudState>(context);
  readiness_ = std::make_unique<ReadinessState>(context);
  // QML reads the features; the root owns them.
  for (QObject* o : std::initializer_list<QObject*>{updater_.get(), meetings_.get(), fileJobs_.get(), dictation_.get(),
                                                    sync_.get(), settings_.get(), navigation_.get(), desktop_.get(),
                                                    hud_.get(), readiness_.get()})
    QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);

  connect(holder_.get(), &WorkspaceHolder::changed, this, &MurvelAppState::workspaceChanged);
  // The links come after all features exist, because their callbacks reach the features through
  // the members, and linkDictation reads the dictation's bars and context at once.
  linkHud();
  linkDictation();
  linkMeetings();
  linkSettings();
}

// The body runs while the other members still exist; their own destruction follows only
// afterwards.
MurvelAppState::~MurvelAppState() {
  // The meeting's loops end before the services and the workspace they use.
  meetings_.reset();
  // Pending auto-hides see the flag (and the vanished QPointer).
  hud_->cancelAutoHide();
}

void MurvelAppState::setHudView(HudView* model) {
  // Cuts the old view's connections to this object before new ones are made. Setting the same view
  // twice would otherwise connect toggleHUDPreview twice, and one request would show the
  // demonstration and hide it again.
  if (HudView* old = hud_->view()) disconnect(old, nullptr, this, nullptr);
  hud_->setView(model);
  if (!model) return;
  connect(model, &HudView::stopRequested, this, [this] {
    // Acts on a hands-free recording only; a stop request in another phase is ignored.
    if (hud_->phase().isRecording() && hud_->phase().handsFree) dictation_->stopAndProcessDictation();
  });
  connect(model, &HudView::togglePreviewRequested, this, &MurvelAppState::toggleHUDPreview);
  connect(model, &HudView::openOverviewRequested, this, [this] { navigation_->openStudio(SidebarTab::overview); });
  connect(model, &HudView::acceptLearnedWordRequested, this, [this] { dictation_->acceptHUDLearnedWord(); });
  connect(model, &HudView::dismissLearnedWordRequested, this, [this] { dictation_->dismissLearnedWord(); });
}

// The pointers are borrowed from the root, so a feature must not use them after the root's members
// are gone. The log is passed as a function, which puts off its lookup until a feature first asks
// for it.
FeatureContext MurvelAppState::featureContext() {
  return {&services_, scheduler_.get(), holder_.get(), userDefaults_.get(),
          [this]() -> MacDiagnosticLog& { return diagnosticLog(); }};
}

MacDiagnosticLog& MurvelAppState::diagnosticLog() {
  // A log given in the options wins; otherwise the shared one is fetched on first use and
  // remembered.
  if (!diagnosticLog_) diagnosticLog_ = &MacDiagnosticLog::shared();
  return *diagnosticLog_;
}

// ---- Start-up

void MurvelAppState::bootstrapIfNeeded() {
  // Repeating the steps below would connect the shortcut signals a second time, so that one key
  // press would toggle twice.
  if (didBootstrap_) return;
  didBootstrap_ = true;

  MacDiagnosticLog& log = diagnosticLog();
  if (log.hadUnexpectedPreviousExit()) {
    log.record("app.previous_exit_unexpected");
    sync_->openDiagnosticSheet(true);
  }

  // A recording kept because no speech model could recognise it waits for its
  // re-processing, whatever the retention says.
  std::set<std::string> awaiting;
  // An entry that has text, or names no audio file, adds nothing here, so no exception is made for
  // its recording.
  for (const auto& record : workspace_.history)
    if (record.finalText.empty() && record.audioFileName) awaiting.insert(*record.audioFileName);
  holder_->audioArchive().purgeExpired(workspace_.settings.audioRetention, std::chrono::system_clock::now(), awaiting);

  // The services may hold the callbacks below longer than this object lives. The pointer turns
  // null when the object is destroyed, and each callback tests it first.
  QPointer<MurvelAppState> self(this);
  // The system shortcuts; each toggle runs as its own main-loop turn.
  connect(shortcuts_.get(), &ShortcutNotifications::toggleDictationPosted, dictation_.get(),
          &DictationState::toggleDictation, Qt::QueuedConnection);
  connect(shortcuts_.get(), &ShortcutNotifications::toggleMeetingPosted, meetings_.get(), &MeetingState::toggleMeeting,
          Qt::QueuedConnection);
  // The bars go to the dictation, whose spectrumBarsChanged signal then carries them to the HUD.
  services_.audio->setSpectrumCallback([self](const std::vector<float>& bars, float level, double elapsed) {
    if (self) self->dictation_->receiveSpectrum(bars, level, elapsed);
  });
  // The second callback tells whether the HUD shows a recording, and answers false once this
  // object is gone.
  services_.platform->installHotkey(
      [self](HotkeyAction action) {
        if (self) self->dictation_->handleHotkeyAction(action);
      },
      [self] { return self && self->hud_->phase().isRecording(); });
  services_.platform->applyDesktopOptIns(userDefaults_->desktopOptIns());
  services_.platform->setHotkeyChoice(workspace_.settings.hotkey);
  // Comes after the callbacks, the opt-ins and the chosen key are handed over, so that the first
  // key press finds them in place.
  services_.platform->startHotkey();
  // The HUD says it too, for a while.
  if (const std::optional<std::string>& notice = readiness_->checkSession()) {
    setPhase(DictationPhase::error(*notice));
    showHud();
    scheduleAutoHide(kSessionNoticeSeconds);
  }

  readiness_->refreshInputDevices();
  requestSilentSyncIfEnabled();
  readiness_->startHousekeeping();
  readiness_->warmUp();
}

void MurvelAppState::toggleHUDPreview() {
  // Tested before isBusy, because the demonstration itself sets a recording phase. In the other
  // order the second toggle could return early and leave the demonstration on screen.
  if (hud_->demoPinned()) {
    hud_->setDemoPinned(false);
    setPhase(DictationPhase::idle());
    hideHud();
    return;
  }
  // A dictation that runs keeps its HUD: the demonstration would take over its phase, and
  // hiding it again would leave the microphone recording and the output muted.
  if (hud_->phase().isBusy()) return;
  // A hide still pending from an earlier message would otherwise set the phase to idle and close
  // the demonstration.
  hud_->cancelAutoHide();
  hud_->setDemoPinned(true);
  dictation_->presentDemoMeter();
  setPhase(DictationPhase::recording(false));
  showHud();
}

void MurvelAppState::scheduleAutoHide(double seconds) { hud_->scheduleAutoHide(seconds); }

void MurvelAppState::showHud() { hud_->show(); }

void MurvelAppState::hideHud() { hud_->hide(); }

// The dictation shows itself in the HUD through the root: other features set the same
// phase, and an answered word offer ends only a HUD that still asks it.
void MurvelAppState::linkDictation() {
  DictationState* d = dictation_.get();
  // The callbacks are matched by position, so their order must follow the fields of the links.
  d->setLinks({[this]() -> const DictationPhase& { return hud_->phase(); },
               [this](DictationPhase phase) { setPhase(std::move(phase)); }, [this] { showHud(); },
               [this] { hideHud(); }, [this](double seconds) { scheduleAutoHide(seconds); },
               [this] {
                 // Drops a pending hide and the demonstration flag but leaves the phase and the
                 // HUD's visibility to the caller.
                 hud_->cancelAutoHide();
                 hud_->setDemoPinned(false);
               },
               [this] { return meetings_->isRecordingMeeting(); }});
  connect(d, &DictationState::learnedWordOfferClosed, this, [this] {
    if (hud_->phase().kind != DictationPhase::Kind::learnSuggestion) return;
    setPhase(DictationPhase::idle());
    hideHud();
  });
  // The signal below reports later changes only, so the current bars are handed over once here;
  // publishHudContext does the same for the context.
  hud_->setSpectrumBars(d->spectrumBars());
  connect(d, &DictationState::spectrumBarsChanged, this, [this] { hud_->setSpectrumBars(dictation_->spectrumBars()); });
  connect(d, &DictationState::recordingElapsedChanged, this,
          [this] { hud_->setRecordingElapsed(dictation_->recordingElapsed()); });
  publishHudContext();
  // The HUD takes the three values together, so a change of one publishes them all.
  for (auto changed : {&DictationState::activeAppNameChanged, &DictationState::activeModeNameChanged,
                       &DictationState::activeIsCommandModeChanged})
    connect(d, changed, this, &MurvelAppState::publishHudContext);
}

void MurvelAppState::publishHudMeeting() {
  hud_->setMeeting(meetings_->isRecordingMeeting(), meetings_->meetingElapsedSeconds(), meetings_->meetingSourceApp());
}

// This and the next three return borrowed pointers; the constructor marked the objects as
// C++-owned, so the QML engine does not delete them.
QObject* MurvelAppState::meetingsObject() const { return meetings_.get(); }
QObject* MurvelAppState::fileJobsObject() const { return fileJobs_.get(); }
QObject* MurvelAppState::dictationObject() const { return dictation_.get(); }
QObject* MurvelAppState::updaterObject() const { return updater_.get(); }

// What spans the features: a meeting never starts while a dictation is busy, a failed
// start shows in the HUD's phase, and the HUD follows the meeting.
void MurvelAppState::linkMeetings() {
  MeetingState* m = meetings_.get();
  // Busy is read from the HUD's phase and not from the dictation, so whatever makes that phase
  // busy also counts.
  m->setLinks(
      {[this] { return hud_->phase().isBusy(); }, [this] { return readiness_->detectedCallApp(); },
       [this] { readiness_->dismissCallBanner(); }});
  // A query instead of a copied value, so the answer is current each time it is asked.
  readiness_->setMeetingRecordingQuery([this] { return meetings_->isRecordingMeeting(); });
  connect(readiness_.get(), &ReadinessState::detectedCallAppChanged, m, &MeetingState::detectedCallAppChanged);
  connect(m, &MeetingState::startFailed, this, [this](const QString& message, bool announce) {
    setPhase(DictationPhase::error(message.toStdString()));
    // Without announce the error is only put into the phase: the HUD is not shown here and no hide
    // is scheduled.
    if (!announce) return;
    showHud();
    // After three seconds autoHideDue fires, and its handler in linkHud returns the phase to idle
    // and hides the HUD.
    scheduleAutoHide(3.0);
  });
  connect(m, &MeetingState::meetingElapsedSecondsChanged, this, &MurvelAppState::publishHudMeeting);
  connect(m, &MeetingState::meetingSourceAppChanged, this, &MurvelAppState::publishHudMeeting);
  // The values are published first, so the HUD has them before it appears. When a meeting ends,
  // the HUD is hidden only in the idle phase; a dictation or an error on display stays.
  connect(m, &MeetingState::isRecordingMeetingChanged, this, [this] {
    publishHudMeeting();
    if (meetings_->isRecordingMeeting()) showHud();
    else if (hud_->phase().kind == DictationPhase::Kind::idle) hideHud();
  });
}

// The HUD's own timing and the demonstration it is asked for.
void MurvelAppState::linkHud() {
  hud_->setMeetingRecordingQuery([this] { return meetings_->isRecordingMeeting(); });
  // The shown result (or hint) has had its time.
  connect(hud_.get(), &HudState::autoHideDue, this, [this] {
    setPhase(DictationPhase::idle());
    hideHud();
  });
  connect(desktop_.get(), &DesktopActions::hudPreviewToggleRequested, this, &MurvelAppState::toggleHUDPreview);
}

// A list edit syncs quietly, a corrected word is offered and taken into the dictionary,
// and the finished wizard gives way to the studio.
void MurvelAppState::linkSettings() {
  // The last step of a quiet sync: a list edit or the start-up calls requestSilentSyncIfEnabled,
  // which checks the setting and emits this signal. The connection itself does not check the
  // setting.
  connect(this, &MurvelAppState::silentSyncRequested, sync_.get(), [this] { sync_->syncNow(true); });
  connect(settings_.get(), &SettingsState::syncedListsEdited, this, &MurvelAppState::requestSilentSyncIfEnabled);
  // The candidate goes from the settings to the dictation, and an accepted word comes back to the
  // settings as a dictionary entry.
  connect(settings_.get(), &SettingsState::learnedWordCandidate, dictation_.get(), &DictationState::offerLearnedWord);
  connect(dictation_.get(), &DictationState::learnedWordAccepted, settings_.get(), &SettingsState::addDictionaryEntry);
  connect(settings_.get(), &SettingsState::onboardingCompleted, navigation_.get(),
          [this] { navigation_->setShowOnboarding(false); });
}

void MurvelAppState::requestSilentSyncIfEnabled() {
  // The setting is read at each request, so switching it takes effect without reconnecting
  // anything.
  if (workspace_.settings.enableICloudSync) emit silentSyncRequested();
}

// ---- Workspace

void MurvelAppState::workspaceEdited() { holder_->edited(); }


// ---- Properties

void MurvelAppState::setPhase(DictationPhase phase) { hud_->setPhase(phase); }

void MurvelAppState::publishHudContext() {
  hud_->setContext(dictation_->activeAppName(), dictation_->activeModeName(), dictation_->activeIsCommandMode());
}


}  // namespace murvel
