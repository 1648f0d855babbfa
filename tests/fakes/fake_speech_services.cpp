#include "fakes/fake_speech_services.h"

#include "app/services/service_error.h"

namespace murvel::testing {

QCoro::Task<SpeechServices::SpeechResult> FakeSpeechServices::transcribe(std::vector<float> samples,
                                                                         std::string languageCode) {
  journal_->add("transcribe");
  transcribedLanguages.push_back(languageCode);
  transcribedSampleCounts.push_back(samples.size());
  SpeechScript script;
  if (!scripts.empty()) {
    script = scripts.front();
    scripts.pop_front();
  }
  if (script.delay.count() > 0) co_await sleepFor(scheduler_, script.delay);
  if (script.error) throw ServiceError("Murvel.ASR", 2, *script.error);
  co_return SpeechResult{script.text, script.ms};
}

QCoro::Task<> FakeSpeechServices::warmUpSpeech() {
  ++speechWarmUps;
  if (speechReadyAfterWarmUp) speechNotReady.reset();
  co_return;
}

}  // namespace murvel::testing
