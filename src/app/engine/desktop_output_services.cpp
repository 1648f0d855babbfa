#include "app/engine/desktop_output_services.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/engine/desktop_backends.h"
#include "app/engine/post_paste_correction_watcher.h"
#include "app/engine/text_injector.h"
#include "app/ui/floating_hud_controller.h"
#include "app/ui/hud_helper.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

namespace {

PostPasteCorrectionWatcher::Detector learnedWordDetector() {
  return [](std::string_view pasted, std::string_view edited,
            const std::vector<DictionaryEntry>& dictionary) -> std::optional<PostPasteCorrectionWatcher::Candidate> {
    auto c = FastCleaner::detectLearnedWordCandidate(pasted, edited, dictionary);
    if (!c) return std::nullopt;
    return PostPasteCorrectionWatcher::Candidate{c->spoken, c->written};
  };
}

// A Qt window on Wayland is an ordinary toplevel that every compositor focuses: without a
// surface that floats unfocused, the HUD stays hidden there rather than take the focus.
bool hudKeepsFocusWhereItIs() {
  const DesktopBackends& b = desktopBackends();
  return b.session().type != desktop::SessionType::wayland || b.hasHudSurface();
}

}  // namespace

DesktopOutputServices::DesktopOutputServices()
    : injector_(TextInjector::forDesktop()),
      watcher_(std::make_unique<PostPasteCorrectionWatcher>(learnedWordDetector())) {}

DesktopOutputServices::~DesktopOutputServices() = default;

void DesktopOutputServices::setHudController(FloatingHUDController* controller) { hud_ = controller; }

InsertionOutcome DesktopOutputServices::inject(const std::string& text, bool autoPaste, bool restore) {
  return injector_->inject(text, autoPaste, restore);
}

void DesktopOutputServices::beginLiveStream(bool restore) { injector_->beginLiveStream(restore); }
void DesktopOutputServices::endLiveStream(bool restore) { injector_->endLiveStream(restore); }

void DesktopOutputServices::setClipboardText(const std::string& text) {
  // On Wayland only the session's clipboard back end can set it from the background.
  if (desktop::isDataControl(desktopBackends().choice().clipboard)) {
    desktopBackends().clipboard()->setText(text);
    return;
  }
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
  }
}

void DesktopOutputServices::watchCorrections(const std::string& pastedText,
                                             const std::optional<std::string>& targetBundleID,
                                             std::vector<DictionaryEntry> dictionary,
                                             std::function<void(std::string, std::string)> onCandidate) {
  watcher_->watch(pastedText, targetBundleID, std::move(dictionary),
                  [onCandidate = std::move(onCandidate)](const PostPasteCorrectionWatcher::Candidate& c) {
                    onCandidate(c.spoken, c.written);
                  });
}

void DesktopOutputServices::cancelCorrectionWatch() { watcher_->cancel(); }

bool DesktopOutputServices::hasHud() const { return hud_ != nullptr && hudKeepsFocusWhereItIs(); }

void DesktopOutputServices::showHud(HUDPosition position) {
  if (!hud_ || !hudKeepsFocusWhereItIs()) return;
  const HudPlacement placement =
      position == HUDPosition::topNotch ? HudPlacement::topNotch : HudPlacement::bottomCenter;
  // GNOME: the HUD's window lives in a helper process on XWayland.
  if (desktopBackends().choice().hud == desktop::HudBackend::xwaylandHelper) {
    if (!hudHelper_) hudHelper_ = std::make_unique<HudHelperLink>(hud_->model());
    hudHelper_->show(placement);
    return;
  }
  // Where the desktop positions the HUD's surface itself (Wayland), the window's pictures go there.
  if (desktop::HudSurface* surface = desktopBackends().hudSurface()) hud_->setSurface(surface);
  hud_->show(placement);
}

void DesktopOutputServices::hideHud() {
  if (hudHelper_) hudHelper_->hide();
  if (hud_) hud_->hide();
}

}  // namespace murvel
