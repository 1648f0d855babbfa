// A language model on a manual clock that answers by a rule of the test.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/refinement_services.h"
#include "app/state/state_scheduler.h"
#include "fakes/fake_journal.h"

namespace murvel::testing {

class FakeRefinementServices : public RefinementServices {
public:
  FakeRefinementServices(std::shared_ptr<FakeJournal> journal, StateScheduler& scheduler)
      : journal_(std::move(journal)), scheduler_(scheduler) {}

  // ---- Script
  std::chrono::milliseconds refineDelay{0};
  // Set: the refinement throws this after its delay, as a service that goes away does.
  std::optional<std::string> refineError;
  // The refinement's answer; default: the transcript with a full stop, 7 ms, "Kompakt".
  std::function<llmcore::RefinementResult(const llmcore::RefineRequest&)> refiner;
  // The service's object the speech-quality page works with; none by default.
  QObject* llmService = nullptr;

  // ---- Observations
  std::vector<llmcore::RefineRequest> refineRequests;
  std::vector<llmcore::PrefillRequest> prefillRequests;
  std::vector<LocalLLMEngineID> refinerWarmUps;

  QCoro::Task<llmcore::RefinementResult> refine(llmcore::RefineRequest request) override;
  void prefillRefinement(llmcore::PrefillRequest request) override {
    journal_->add("refine.prefill");
    prefillRequests.push_back(std::move(request));
  }
  QCoro::Task<> warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) override;
  QObject* languageModelServiceObject() override { return llmService; }

private:
  std::shared_ptr<FakeJournal> journal_;
  StateScheduler& scheduler_;
};

}  // namespace murvel::testing
