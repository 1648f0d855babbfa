// Everything the application state asks of the desktop, the speech engine and the
// language model, one interface per role. The application hands in the desktop's object
// for each role (the real recorder, injector, hotkey monitor, services and HUD); tests
// hand in one small fake per role, so that the phase machine runs without a sound
// server, a display or a model.
#pragma once

#include <memory>
#include <stdexcept>
#include <utility>

#include "app/services/audio_services.h"
#include "app/services/context_services.h"
#include "app/services/output_services.h"
#include "app/services/platform_services.h"
#include "app/services/refinement_services.h"
#include "app/services/speech_services.h"

namespace murvel {

struct DictationServices {
  std::shared_ptr<AudioServices> audio;
  std::shared_ptr<OutputServices> output;
  std::shared_ptr<ContextServices> context;
  std::shared_ptr<SpeechServices> speech;
  std::shared_ptr<RefinementServices> refinement;
  std::shared_ptr<PlatformServices> platform;

  // One object in every role.
  template <class AllRoles>
  static DictationServices of(std::shared_ptr<AllRoles> all) {
    return {all, all, all, all, all, std::move(all)};
  }

  // The state runs on all six; a missing one is a fault of the caller.
  void requireAll() const {
    if (!audio || !output || !context || !speech || !refinement || !platform)
      throw std::invalid_argument("a dictation service role is missing");
  }
};

}  // namespace murvel
