// The four short synthesised tones of a dictation, played from memory on the default
// output. A new cue cuts off the one still sounding. Main thread; playback is asynchronous.
// Cues are silent while the output is muted (the monitor and the speakers are one sink).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace murvel {

namespace pulse {
class CuePlayback;
}

class SoundCuePlayer {
public:
  SoundCuePlayer();
  ~SoundCuePlayer();

  void playStartCue() { playTone(460, 680, 0.045, 0.14f); }
  void playStopCue() { playTone(600, 420, 0.048, 0.13f); }
  void playCancelCue() { playTone(320, 240, 0.055, 0.1f); }
  void playSuccessCue() { playTone(587, 880, 0.055, 0.1f); }

  // Synthesises and plays one tone; nothing plays when no output stream can be made.
  void playTone(double startHz, double endHz, double duration, float volume);
  static std::string wrapWAV(const std::vector<int16_t>& pcm, uint32_t sampleRate);

private:
  std::unique_ptr<pulse::CuePlayback> player_;
};

}  // namespace murvel
