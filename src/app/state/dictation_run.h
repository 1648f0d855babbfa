// What one dictation carries from its start through the stop pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/llm_core/model_state.h"
#include "app/services/active_app_snapshot.h"
#include "app/services/speech_services.h"
#include "core/workspace/mode.h"

namespace murvel::dictation {

// What one dictation fixes when it starts, so that late work can tell it is stale.
struct LiveValues {
  std::uint64_t serial = 0;
  std::string languageCode;
  MurvelMode mode;
  ActiveAppSnapshot snapshot;
};

struct LiveSentences {
  std::vector<std::string> chunks;
  std::vector<std::string> rawChunks;
};

// A stopped dictation taken over from the recorder and the live loop.
struct StoppedDictation {
  double duration = 0;          // of the whole recording
  std::vector<float> rest;      // what the recorder still held
  LiveSentences live;           // inserted live: belongs to this dictation whatever happens
  bool hadLiveStream = false;
  std::vector<float> kept;      // live audio that was never inserted
  std::vector<float> archived;  // the whole recording
  float noiseFloor = 0;         // the recorder's, before it stopped
  bool hasLive() const { return !live.chunks.empty(); }
};

// The text the stop added after the live sentences.
struct StopText {
  const SpeechServices::SpeechResult& speech;
  const llmcore::RefinementResult& refined;
  std::string inserted;  // the refined text as it was inserted, spacing normalised
};

}  // namespace murvel::dictation
