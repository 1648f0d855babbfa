#include "fakes/fake_output_services.h"

namespace murvel::testing {

InsertionOutcome FakeOutputServices::inject(const std::string& text, bool autoPaste, bool restoreClipboard) {
  journal_->add("inject");
  injections.push_back({text, autoPaste, restoreClipboard});
  return autoPaste ? injectOutcome : InsertionOutcome::copiedOnly;
}

void FakeOutputServices::beginLiveStream(bool restoreClipboard) {
  journal_->add("liveStream.begin");
  liveClipboardSaved = restoreClipboard;
}

void FakeOutputServices::endLiveStream(bool restoreClipboard) {
  journal_->add(restoreClipboard && liveClipboardSaved ? "liveStream.end.restore" : "liveStream.end");
  liveClipboardSaved = false;
}

void FakeOutputServices::watchCorrections(const std::string&, const std::optional<std::string>&,
                                          std::vector<DictionaryEntry>,
                                          std::function<void(std::string, std::string)> onCandidate) {
  journal_->add("watch");
  correctionCallback = std::move(onCandidate);
}

}  // namespace murvel::testing
