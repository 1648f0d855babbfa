// The microphone as its owner sees it, and the pieces around it that concern more than
// one owner: who holds the shared microphone, the record permission and the events of
// the audio session.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/uuid.h"
#include "kit/speech/audio_buffer.h"

namespace quorvin {

class AudioSource {
public:
  using BufferCallback = std::function<void(const PcmBufferPtr&)>;
  using LevelCallback = std::function<void(float)>;

  virtual ~AudioSource() = default;

  // Both run on the audio thread while a recording runs and must not block.
  virtual void setOnBuffer(BufferCallback callback) = 0;
  virtual void setOnLevel(LevelCallback callback) = 0;
  virtual void start() = 0;
  virtual std::vector<float> stop() = 0;
  virtual void arm() = 0;
  virtual void disarm() = 0;

  // Starts for `owner` when `condition` (called once, at once, outside the source's
  // locks) answers true.
  virtual void start(const murvel::Uuid& owner, const std::function<bool()>& condition) {
    (void)owner;
    if (condition()) start();
  }
  virtual std::vector<float> stop(const murvel::Uuid& owner) {
    (void)owner;
    return stop();
  }
};

// Which owner holds the shared microphone, so that one that lost it does not stop it.
class CaptureOwner {
public:
  void began(const murvel::Uuid& owner);
  // True once for the current owner, which then holds nothing; false for anyone else.
  bool mayStop(const murvel::Uuid& owner);
  void ended();

private:
  std::mutex lock_;
  std::optional<murvel::Uuid> current_;
};

namespace MicrophonePermission {

enum class Status { undetermined, denied, granted };

using Probe = std::function<Status()>;
// Installed by the program that links the platform layer; without one the status is undetermined.
void installProbe(Probe probe);
Status status();
// There is nothing to ask for on this system: true exactly when the status is granted.
bool request();

}  // namespace MicrophonePermission

struct AudioInterruption {
  enum class Kind { ended, began, routeChanged, inputLost };
  Kind kind;
  bool shouldResume = false;  // for ended

  static AudioInterruption ended(bool shouldResume) { return {Kind::ended, shouldResume}; }
  static AudioInterruption began() { return {Kind::began, false}; }
  static AudioInterruption routeChanged() { return {Kind::routeChanged, false}; }
  static AudioInterruption inputLost() { return {Kind::inputLost, false}; }
  bool operator==(const AudioInterruption& o) const {
    return kind == o.kind && (kind != Kind::ended || shouldResume == o.shouldResume);
  }
};

}  // namespace quorvin
