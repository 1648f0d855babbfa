// The on-device speech recogniser behind a dictation: the ParakeetService the shell
// creates, which the platform role watches too (its state changes the start notice).
#pragma once

#include "app/services/speech_services.h"

namespace murvel {

class ParakeetService;

class DesktopSpeechServices : public SpeechServices {
public:
  // `parakeet` outlives this object.
  explicit DesktopSpeechServices(ParakeetService& parakeet) : parakeet_(parakeet) {}

  QCoro::Task<SpeechResult> transcribe(std::vector<float> samples, std::string languageCode) override;
  QCoro::Task<> warmUpSpeech() override;
  SpeechStatus speechStatus(double* downloadProgress) const override;
  std::optional<std::string> speechNotReadyReason() const override;
  bool speechModelMissing() const override;
  QObject* speechServiceObject() override;

private:
  ParakeetService& parakeet_;
};

}  // namespace murvel
