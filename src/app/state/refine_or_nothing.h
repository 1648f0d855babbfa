// A language-model request whose failure or cancellation answers an empty result, so
// that the work that asked still ends (a summary that never comes leaves nothing
// "summarising" for good).
#pragma once

#include <qcoro/qcorotask.h>

#include "app/services/refinement_services.h"

namespace murvel {

// A plain function, not a capturing lambda: a coroutine's frame keeps its arguments.
inline QCoro::Task<llmcore::RefinementResult> refineOrNothing(RefinementServices* refinement,
                                                              llmcore::RefineRequest request) {
  try {
    auto refining = refinement->refine(std::move(request));
    co_return co_await refining;
  } catch (const std::exception&) {
    co_return llmcore::RefinementResult{};
  }
}

}  // namespace murvel
