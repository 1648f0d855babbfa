// Where a dictation's text goes: the insertion, the clipboard and the watch for the
// user's correction of a paste.
//
// All calls come from the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/insertion_outcome.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

class OutputServices {
public:
  virtual ~OutputServices() = default;

  // Text insertion and the clipboard.
  virtual InsertionOutcome inject(const std::string& text, bool autoPaste, bool restoreClipboard) = 0;
  virtual void beginLiveStream(bool restoreClipboard) = 0;
  virtual void endLiveStream(bool restoreClipboard) = 0;
  virtual void setClipboardText(const std::string& text) = 0;

  // The watch for the user's correction of a paste; onCandidate arrives on the main thread.
  virtual void watchCorrections(const std::string& pastedText, const std::optional<std::string>& targetBundleID,
                                std::vector<DictionaryEntry> dictionary,
                                std::function<void(std::string spoken, std::string written)> onCandidate) = 0;
  virtual void cancelCorrectionWatch() = 0;
};

}  // namespace murvel
