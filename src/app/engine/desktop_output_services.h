// Where a dictation's text goes on the desktop: the text injector on the session's
// clipboard and inserter, the watch for the user's correction of a paste, and the HUD
// window (in a helper process on GNOME's XWayland).
#pragma once

#include <QPointer>

#include <memory>

#include "app/services/output_services.h"

namespace murvel {

class FloatingHUDController;
class HudHelperLink;
class PostPasteCorrectionWatcher;
class TextInjector;

class DesktopOutputServices : public OutputServices {
public:
  DesktopOutputServices();
  ~DesktopOutputServices() override;

  void setHudController(FloatingHUDController* controller);

  InsertionOutcome inject(const std::string& text, bool autoPaste, bool restoreClipboard) override;
  void beginLiveStream(bool restoreClipboard) override;
  void endLiveStream(bool restoreClipboard) override;
  void setClipboardText(const std::string& text) override;
  void watchCorrections(const std::string& pastedText, const std::optional<std::string>& targetBundleID,
                        std::vector<DictionaryEntry> dictionary,
                        std::function<void(std::string spoken, std::string written)> onCandidate) override;
  void cancelCorrectionWatch() override;
  bool hasHud() const override;
  void showHud(HUDPosition position) override;
  void hideHud() override;

private:
  std::unique_ptr<TextInjector> injector_;
  std::unique_ptr<PostPasteCorrectionWatcher> watcher_;
  std::unique_ptr<HudHelperLink> hudHelper_;  // the HUD on XWayland, started on first show
  QPointer<FloatingHUDController> hud_;
};

}  // namespace murvel
