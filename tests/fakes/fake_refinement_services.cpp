#include "fakes/fake_refinement_services.h"

#include <stdexcept>

namespace murvel::testing {

QCoro::Task<llmcore::RefinementResult> FakeRefinementServices::refine(llmcore::RefineRequest request) {
  journal_->add("refine");
  refineRequests.push_back(request);
  if (refineDelay.count() > 0) co_await sleepFor(scheduler_, refineDelay);
  if (refineError) throw std::runtime_error(*refineError);
  if (refiner) co_return refiner(request);
  co_return llmcore::RefinementResult{request.rawTranscript + ".", 7, "Kompakt", false};
}

QCoro::Task<> FakeRefinementServices::warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry>) {
  refinerWarmUps.push_back(engine);
  co_return;
}

}  // namespace murvel::testing
