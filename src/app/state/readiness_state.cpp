/*
 * Answers questions about the speech model and the permissions by asking the services at the
 * moment of the call, and keeps the session notice, the call banner and the device list itself.
 * Long work runs in detached coroutines that check a QPointer after a wait before they touch
 * members again. A repeating tick refreshes the permissions and then decides the banner, where the
 * remembered dismissal keeps a closed banner closed while the same call lasts.
 */
#include "app/state/readiness_state.h"

#include <QPointer>

#include "app/services/off_main_thread.h"

namespace murvel {

namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ReadinessState::ReadinessState(FeatureContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
  context_.services->platform->observeStatus([this] { emit statusChanged(); });
}

// The observer captures a bare this, so an empty one replaces it before the object goes.
ReadinessState::~ReadinessState() { context_.services->platform->observeStatus({}); }

SpeechServices::SpeechStatus ReadinessState::speechStatus(double* downloadProgress) const {
  double progress = 0;
  const auto status = context_.services->speech->speechStatus(&progress);
  if (downloadProgress) *downloadProgress = progress;
  return status;
}

double ReadinessState::speechProgress() const {
  double progress = 0;
  speechStatus(&progress);
  return progress;
}

bool ReadinessState::microphoneAuthorized() const { return context_.services->platform->microphoneAuthorized(); }

bool ReadinessState::accessibilityAuthorized() const { return context_.services->platform->accessibilityAuthorized(); }

// Without a reason from the platform an earlier notice stays. The result refers to the member
// itself, so a later dismissal empties what the caller sees.
const std::optional<std::string>& ReadinessState::checkSession() {
  if (auto why = context_.services->platform->desktopUnavailableReason()) {
    sessionNotice_ = std::move(why);
    emit sessionNoticeChanged();
  }
  return sessionNotice_;
}

QString ReadinessState::sessionNoticeText() const { return sessionNotice_ ? toQ(*sessionNotice_) : QString(); }

void ReadinessState::dismissSessionNotice() {
  if (!sessionNotice_) return;
  sessionNotice_.reset();
  emit sessionNoticeChanged();
}

QString ReadinessState::detectedCallAppText() const { return detectedCallApp_ ? toQ(*detectedCallApp_) : QString(); }

void ReadinessState::setDetectedCallApp(std::optional<std::string> app) {
  if (app == detectedCallApp_) return;
  detectedCallApp_ = std::move(app);
  emit detectedCallAppChanged();
}

void ReadinessState::dismissCallBanner() {
  // Remembered first, because the next call clears detectedCallApp_.
  dismissedCallApp_ = detectedCallApp_;
  setDetectedCallApp(std::nullopt);
}

void ReadinessState::refreshInputDevices() {
  auto listing = listInputDevices();
  (void)listing;
}

QCoro::Task<> ReadinessState::listInputDevices() {
  QPointer<ReadinessState> self(this);
  // Numbers each request: if a second refresh starts while listing 1 is under way, the counter
  // stands at 2 and the answer to 1 is dropped.
  const std::uint64_t listing = ++deviceListings_;
  // The worker captures the audio service and not this, so it needs nothing from an object that
  // may be gone by then.
  auto future = startOffMainThread([audio = context_.services->audio] { return audio->availableInputDevices(); });
  auto outcome = co_await future;
  if (!self || listing != deviceListings_) co_return;
  std::vector<audio::AudioInputDevice> devices;
  try {
    devices = takeResult(std::move(outcome));
  } catch (const std::exception&) {
    co_return;  // the list stays as it was
  }
  if (devices == availableInputDevices_) co_return;
  availableInputDevices_ = std::move(devices);
  emit availableInputDevicesChanged();
}

void ReadinessState::warmUp() {
  auto warming = runWarmUp();
  (void)warming;
}

QCoro::Task<> ReadinessState::runWarmUp() {
  QPointer<ReadinessState> self(this);
  // The services outlive neither the root nor this object; the copies keep them for the
  // steps that are already under way.
  std::shared_ptr<SpeechServices> speechServices = context_.services->speech;
  std::shared_ptr<RefinementServices> refinement = context_.services->refinement;
  auto speech = speechServices->warmUpSpeech();
  co_await speech;
  if (!self) co_return;
  // Read only after the speech model's wait, so an engine or dictionary changed meanwhile is the
  // one used for the warm-up.
  const MurvelWorkspaceData& workspace = self->context_.workspace->data();
  auto llm = refinement->warmUpRefiner(workspace.settings.activeEngine, workspace.dictionary);
  co_await llm;
}

void ReadinessState::startHousekeeping() {
  // A second start would add a second chain of ticks beside the first.
  if (housekeeping_) return;
  housekeeping_ = true;
  scheduleHousekeeping();
}

void ReadinessState::scheduleHousekeeping() {
  QPointer<ReadinessState> self(this);
  // Each tick plans the next one after its own work, so the chain has one pending timer and ends
  // by itself once the object is gone.
  context_.scheduler->after(kHousekeepingInterval, [self] {
    if (!self) return;
    self->housekeepingTick();
    self->scheduleHousekeeping();
  });
}

void ReadinessState::housekeepingTick() {
  context_.services->platform->refreshPermissions();
  // The permissions are already refreshed at this point; a recording meeting only freezes the
  // banner and the dismissal as they are.
  if (meetingRecording_ && meetingRecording_()) return;
  std::optional<std::string> call = context_.services->context->detectActiveCall();
  if (!call) {
    setDetectedCallApp(std::nullopt);
    dismissedCallApp_.reset();
    return;
  }
  // With a dismissed app "A", ticks that still find "A" stop here, while another app "B" is
  // announced. One tick without a call forgets the dismissal, so the next call in "A" shows again.
  if (call == dismissedCallApp_) return;
  setDetectedCallApp(call);
}

}  // namespace murvel
