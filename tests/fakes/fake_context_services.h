// The application in front as a test sets it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/services/context_services.h"
#include "fakes/fake_journal.h"

namespace murvel::testing {

class FakeContextServices : public ContextServices {
public:
  explicit FakeContextServices(std::shared_ptr<FakeJournal> journal) : journal_(std::move(journal)) {}

  ActiveAppSnapshot snapshot;             // what captureContext returns
  std::optional<std::string> frontmost;   // frontmostBundleID
  std::optional<std::string> activeCall;  // detectActiveCall

  ActiveAppSnapshot captureContext(bool includeSelectedText) override {
    journal_->add("context.capture");
    ActiveAppSnapshot s = snapshot;
    if (!includeSelectedText) s.selectedText.reset();
    return s;
  }
  std::optional<std::string> frontmostBundleID() override { return frontmost; }
  std::optional<std::string> detectActiveCall() override { return activeCall; }

private:
  std::shared_ptr<FakeJournal> journal_;
};

}  // namespace murvel::testing
