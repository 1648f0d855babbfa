#include "fakes/fake_audio_services.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/services/service_error.h"
#include "platform/audio/voice_gate.h"

namespace murvel::testing {

namespace {

std::vector<float> takeFront(std::deque<std::vector<float>>& queue) {
  if (queue.empty()) return {};
  auto out = std::move(queue.front());
  queue.pop_front();
  return out;
}

}  // namespace

void FakeAudioServices::startRecorder(const std::optional<std::string>&) {
  journal_->add("recorder.start");
  if (recorderStartError) throw ServiceError("Murvel.Audio", 1, *recorderStartError);
}

AudioServices::RecorderStop FakeAudioServices::stopRecorder() {
  journal_->add("recorder.stop");
  return nextStop;
}

std::vector<float> FakeAudioServices::drainSamples() {
  journal_->add("recorder.drain");
  return takeFront(drains);
}

audio::VoiceGateResult FakeAudioServices::applyVoiceGate(std::span<const float> samples, float floor) {
  if (nearFieldGate) return audio::applyNearFieldVoiceGate(samples, floor, 16000);
  bool speech = std::any_of(samples.begin(), samples.end(), [](float x) { return std::fabs(x) >= 0.05f; });
  if (!speech) return {};
  size_t kept = gateKeeps ? std::min(*gateKeeps, samples.size()) : samples.size();
  return {std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(kept)), true};
}

QCoro::Task<bool> FakeAudioServices::startSystemAudio() {
  journal_->add("system.start");
  if (systemAudioStartDelay.count() > 0) co_await sleepFor(scheduler_, systemAudioStartDelay);
  systemAudioRunning = systemAudioStarts;
  journal_->add(systemAudioStarts ? "system.started" : "system.unavailable");
  co_return systemAudioStarts;
}

std::vector<float> FakeAudioServices::drainSystemAudio() {
  journal_->add("system.drain");
  return takeFront(systemDrains);
}

QCoro::Task<std::vector<float>> FakeAudioServices::stopSystemAudio() {
  journal_->add("system.stop");
  systemAudioRunning = false;
  co_return std::exchange(systemTail, {});
}

std::optional<std::string> FakeAudioServices::muteOutputIfNeeded() {
  journal_->add("output.mute");
  return muteResult;
}

void FakeAudioServices::unmuteOutput(const std::string& sinkName) { journal_->add("output.unmute:" + sinkName); }

void FakeAudioServices::playCue(Cue cue) {
  const char* names[] = {"cue.start", "cue.stop", "cue.cancel", "cue.success"};
  journal_->add(names[static_cast<int>(cue)]);
}

}  // namespace murvel::testing
