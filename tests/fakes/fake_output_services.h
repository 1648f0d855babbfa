// An injector, clipboard and correction watch that only take note.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/output_services.h"
#include "fakes/fake_journal.h"

namespace murvel::testing {

class FakeOutputServices : public OutputServices {
public:
  explicit FakeOutputServices(std::shared_ptr<FakeJournal> journal) : journal_(std::move(journal)) {}

  // ---- Script
  InsertionOutcome injectOutcome = InsertionOutcome::pasted;  // of an auto-paste

  // ---- Observations
  struct Injection {
    std::string text;
    bool autoPaste;
    bool restoreClipboard;
  };
  std::vector<Injection> injections;
  std::vector<std::string> clipboardTexts;
  bool liveClipboardSaved = false;  // between beginLiveStream(true) and endLiveStream
  std::function<void(std::string, std::string)> correctionCallback;

  InsertionOutcome inject(const std::string& text, bool autoPaste, bool restoreClipboard) override;
  void beginLiveStream(bool restoreClipboard) override;
  void endLiveStream(bool restoreClipboard) override;
  void setClipboardText(const std::string& text) override { clipboardTexts.push_back(text); }

  void watchCorrections(const std::string& pastedText, const std::optional<std::string>& targetBundleID,
                        std::vector<DictionaryEntry> dictionary,
                        std::function<void(std::string, std::string)> onCandidate) override;
  void cancelCorrectionWatch() override { journal_->add("watch.cancel"); }

private:
  std::shared_ptr<FakeJournal> journal_;
};

}  // namespace murvel::testing
