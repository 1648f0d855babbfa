/*
 * Tracks which owner holds the shared microphone and keeps two process-wide slots, one for a
 * permission probe and one for an engine factory. Both slots share a mutex; readers copy the
 * function out and call it unlocked, so it may itself install another. When no factory is set or
 * it yields null, callers still get an engine object, one that does nothing.
 */
#include "kit/speech/audio_source.h"

#include <memory>

#include "kit/speech/microphone_engine.h"

namespace quorvin {

void CaptureOwner::began(const murvel::Uuid& owner) {
  std::lock_guard l(lock_);
  current_ = owner;
}

bool CaptureOwner::mayStop(const murvel::Uuid& owner) {
  std::lock_guard l(lock_);
  // A late stop from a former owner fails here and leaves the new owner's claim intact.
  if (current_ != owner) return false;
  current_.reset();
  return true;
}

void CaptureOwner::ended() {
  std::lock_guard l(lock_);
  current_.reset();
}

namespace {

struct Installed {
  std::mutex lock;
  MicrophonePermission::Probe probe;
  SystemMicrophoneEngine::Factory factory;
};

Installed& installed() {
  static Installed i;
  return i;
}

// Stands in when no platform engine was installed: there is no input to open.
class NoMicrophone final : public MicrophoneEngine {
public:
  bool isRunning() const override { return false; }
  // Zero rate and zero channels make AudioCapture::prepareInput throw, so a start fails visibly
  // instead of recording nothing.
  AudioFormat inputFormat() const override { return {}; }
  bool isVoiceProcessingEnabled() const override { return false; }
  void prepare() override {}
  void start() override {}
  void stop() override {}
  void installTap(const AudioFormat&, Tap) override {}
  void removeTap() override {}
  void setVoiceProcessingEnabled(bool) override {}
  void setOnConfigurationChange(std::function<void()>) override {}
};

}  // namespace

void MicrophonePermission::installProbe(Probe probe) {
  std::lock_guard l(installed().lock);
  installed().probe = std::move(probe);
}

MicrophonePermission::Status MicrophonePermission::status() {
  Probe probe;
  {
    std::lock_guard l(installed().lock);
    probe = installed().probe;
  }
  return probe ? probe() : Status::undetermined;
}

bool MicrophonePermission::request() { return status() == Status::granted; }

void SystemMicrophoneEngine::install(Factory factory) {
  std::lock_guard l(installed().lock);
  installed().factory = std::move(factory);
}

std::shared_ptr<MicrophoneEngine> SystemMicrophoneEngine::make() {
  Factory factory;
  {
    std::lock_guard l(installed().lock);
    factory = installed().factory;
  }
  if (factory)
    if (auto engine = factory()) return engine;
  return std::make_shared<NoMicrophone>();
}

}  // namespace quorvin
