// The on-device language model that refines a dictation: the LocalLLMService the shell
// creates (the views show its downloads through the state).
#pragma once

#include "app/services/refinement_services.h"

namespace murvel {

class LocalLLMService;

class DesktopRefinementServices : public RefinementServices {
public:
  // `llm` outlives this object.
  explicit DesktopRefinementServices(LocalLLMService& llm) : llm_(llm) {}

  QCoro::Task<llmcore::RefinementResult> refine(llmcore::RefineRequest request) override;
  void prefillRefinement(llmcore::PrefillRequest request) override;
  QCoro::Task<> warmUpRefiner(LocalLLMEngineID engine, std::vector<DictionaryEntry> dictionary) override;
  QObject* languageModelServiceObject() override;

private:
  LocalLLMService& llm_;
};

}  // namespace murvel
