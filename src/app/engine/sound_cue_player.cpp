/*
 * Synthesises each tone as PCM and plays it through one playback object, created on the first cue
 * and kept for later ones.
 */
#include "app/engine/sound_cue_player.h"

#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_streams.h"
#include "platform/audio/tone.h"

namespace murvel {

SoundCuePlayer::SoundCuePlayer() = default;
SoundCuePlayer::~SoundCuePlayer() = default;

std::string SoundCuePlayer::wrapWAV(const std::vector<int16_t>& pcm, uint32_t sampleRate) {
  return audio::wrapWAV(pcm, sampleRate);
}

void SoundCuePlayer::playTone(double startHz, double endHz, double duration, float volume) {
  const auto pcm = audio::synthesizeTone(startHz, endHz, duration, volume);
  if (!player_) {
    auto client = pulse::PulseClient::shared();
    if (!client) return;
    player_ = std::make_unique<pulse::CuePlayback>(client);
  }
  // A failed play discards the player, so the next cue builds a new one.
  if (!player_->play(pcm, audio::kCueSampleRate)) player_.reset();
}

}  // namespace murvel
