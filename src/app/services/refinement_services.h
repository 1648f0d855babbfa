// The language model that refines a transcript.
//
// All calls come from the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>

#include <vector>

#include "app/llm_core/local_llm_core.h"
#include "core/workspace/dictionary.h"
#include "core/workspace/engine_catalogue.h"

namespace murvel {

class RefinementServices {
public:
  virtual ~RefinementServices() = default;

  // refine never throws.
  virtual QCoro::Task<llmcore::RefinementResult> refine(llmcore::RefineRequest request) = 0;
  // At a dictation's start, with what its refinement prompt holds before the spoken words;
  // returns at once and never fails.
  virtual void prefillRefinement(llmcore::PrefillRequest request) = 0;
  virtual QCoro::Task<> warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) = 0;

  // The language-model service's own observable object for the views; none where there
  // is no such object.
  virtual QObject* languageModelServiceObject() { return nullptr; }
};

}  // namespace murvel
