/*
 * Bridges the language-model service's futures to coroutines: a request is moved into the service,
 * its future awaited, and the result returned. A prefill gives nothing to await and is simply
 * passed on.
 */
#include "app/engine/desktop_refinement_services.h"

#include "app/engine/local_llm_service.h"
#include "app/services/service_future.h"

namespace murvel {

QCoro::Task<llmcore::RefinementResult> DesktopRefinementServices::refine(llmcore::RefineRequest request) {
  QFuture<llmcore::RefinementResult> future = llm_.refine(std::move(request));
  auto waiting = finishedServiceFuture(future);
  co_await waiting;
  // Read after the wait, because QFuture::result() blocks the thread while no result is there.
  co_return future.result();
}

void DesktopRefinementServices::prefillRefinement(llmcore::PrefillRequest request) { llm_.prefill(std::move(request)); }

QCoro::Task<> DesktopRefinementServices::warmUpRefiner(LocalLLMEngineID engine,
                                                       std::vector<DictionaryEntry> dictionary) {
  QFuture<void> future = llm_.warmUpIfCached(engine, std::move(dictionary));
  auto waiting = finishedServiceFuture(future);
  co_await waiting;
}

QObject* DesktopRefinementServices::languageModelServiceObject() { return &llm_; }

}  // namespace murvel
