// Where a dictation's text goes on the desktop: the text injector on the session's
// clipboard and inserter, and the watch for the user's correction of a paste.
#pragma once

#include <memory>

#include "app/services/output_services.h"

namespace murvel {

class PostPasteCorrectionWatcher;
class TextInjector;

class DesktopOutputServices : public OutputServices {
public:
  DesktopOutputServices();
  ~DesktopOutputServices() override;

  InsertionOutcome inject(const std::string& text, bool autoPaste, bool restoreClipboard) override;
  void beginLiveStream(bool restoreClipboard) override;
  void endLiveStream(bool restoreClipboard) override;
  void setClipboardText(const std::string& text) override;
  void watchCorrections(const std::string& pastedText, const std::optional<std::string>& targetBundleID,
                        std::vector<DictionaryEntry> dictionary,
                        std::function<void(std::string spoken, std::string written)> onCandidate) override;
  void cancelCorrectionWatch() override;

private:
  std::unique_ptr<TextInjector> injector_;
  std::unique_ptr<PostPasteCorrectionWatcher> watcher_;
};

}  // namespace murvel
