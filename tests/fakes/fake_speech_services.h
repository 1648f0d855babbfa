// A scripted speech engine on a manual clock: one answer per transcription.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/speech_services.h"
#include "app/state/state_scheduler.h"
#include "fakes/fake_journal.h"

namespace murvel::testing {

class FakeSpeechServices : public SpeechServices {
public:
  FakeSpeechServices(std::shared_ptr<FakeJournal> journal, StateScheduler& scheduler)
      : journal_(std::move(journal)), scheduler_(scheduler) {}

  // ---- Script
  struct SpeechScript {
    std::string text;
    std::int64_t ms = 0;
    std::chrono::milliseconds delay{0};
    std::optional<std::string> error;  // thrown as ServiceError("Murvel.ASR", 2)
  };
  std::deque<SpeechScript> scripts;  // one per transcription; empty: "" after no delay
  void say(std::string text, std::int64_t ms, int delayMs = 0) {
    scripts.push_back(SpeechScript{std::move(text), ms, std::chrono::milliseconds(delayMs), std::nullopt});
  }
  void failSpeech(std::string message, int delayMs = 0) {
    scripts.push_back(SpeechScript{"", 0, std::chrono::milliseconds(delayMs), std::move(message)});
  }
  // Why speech cannot run; cleared by warmUpSpeech when speechReadyAfterWarmUp.
  std::optional<std::string> speechNotReady;
  bool speechReadyAfterWarmUp = false;
  SpeechStatus speechState = SpeechStatus::ready;
  double speechProgress = 0;
  // The service's object the speech-quality page works with; none by default.
  QObject* speechService = nullptr;

  // ---- Observations
  std::vector<size_t> transcribedSampleCounts;
  std::vector<std::string> transcribedLanguages;
  int speechWarmUps = 0;

  QCoro::Task<SpeechResult> transcribe(std::vector<float> samples, std::string languageCode) override;
  QCoro::Task<> warmUpSpeech() override;
  SpeechStatus speechStatus(double* downloadProgress) const override {
    if (downloadProgress) *downloadProgress = speechProgress;
    return speechState;
  }
  std::optional<std::string> speechNotReadyReason() const override { return speechNotReady; }
  bool speechModelMissing() const override { return modelMissing; }
  bool modelMissing = false;
  QObject* speechServiceObject() override { return speechService; }

private:
  std::shared_ptr<FakeJournal> journal_;
  StateScheduler& scheduler_;
};

}  // namespace murvel::testing
