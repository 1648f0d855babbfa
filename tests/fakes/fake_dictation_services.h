// One fake per role of the dictation services, all writing one journal, so that a test
// sees the order of effects across roles.
#pragma once

#include <memory>

#include "app/services/dictation_services.h"
#include "fakes/fake_audio_services.h"
#include "fakes/fake_context_services.h"
#include "fakes/fake_journal.h"
#include "fakes/fake_output_services.h"
#include "fakes/fake_platform_services.h"
#include "fakes/fake_refinement_services.h"
#include "fakes/fake_speech_services.h"

namespace murvel::testing {

struct FakeDictationServices {
  explicit FakeDictationServices(StateScheduler& scheduler)
      : audio(std::make_shared<FakeAudioServices>(journal, scheduler)),
        output(std::make_shared<FakeOutputServices>(journal)),
        context(std::make_shared<FakeContextServices>(journal)),
        speech(std::make_shared<FakeSpeechServices>(journal, scheduler)),
        refinement(std::make_shared<FakeRefinementServices>(journal, scheduler)),
        platform(std::make_shared<FakePlatformServices>(journal)) {}

  // What the state is handed.
  DictationServices roles() const { return {audio, output, context, speech, refinement, platform}; }

  std::shared_ptr<FakeJournal> journal = std::make_shared<FakeJournal>();
  std::shared_ptr<FakeAudioServices> audio;
  std::shared_ptr<FakeOutputServices> output;
  std::shared_ptr<FakeContextServices> context;
  std::shared_ptr<FakeSpeechServices> speech;
  std::shared_ptr<FakeRefinementServices> refinement;
  std::shared_ptr<FakePlatformServices> platform;
};

}  // namespace murvel::testing
