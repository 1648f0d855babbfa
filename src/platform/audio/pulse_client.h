// One connection to the PulseAudio server, with its own thread (a threaded main loop).
// Every query waits at most its timeout, so a stuck server cannot block the caller for
// longer; a late answer is dropped safely. Thread-safe; callers may be on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;

namespace murvel::pulse {

using std::chrono::milliseconds;
inline constexpr milliseconds kDefaultTimeout{2000};

enum class SampleFormat { float32le, s16le, other };

struct SampleSpec {
  SampleFormat format = SampleFormat::float32le;
  uint32_t rate = 16000;
  uint8_t channels = 1;
};

struct SourceInfo {
  uint32_t index = 0;
  std::string name;
  std::string description;
  bool isMonitor = false;  // the monitor of a sink, not a microphone
  SampleSpec spec;
};

struct ServerInfo {
  std::string defaultSinkName;
  std::string defaultSourceName;
};

class PulseClient {
public:
  // A connected client, or nullptr with the reason in `reason` (no server, refused, timeout).
  // Never spawns a server.
  static std::shared_ptr<PulseClient> connect(milliseconds timeout, std::string* reason = nullptr);
  // The process's one connection, which its streams share; reconnects when it has failed.
  static std::shared_ptr<PulseClient> shared(std::string* reason = nullptr);

  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  bool isConnected() const;

  std::optional<ServerInfo> serverInfo(milliseconds timeout = kDefaultTimeout);
  std::optional<std::vector<SourceInfo>> sources(milliseconds timeout = kDefaultTimeout);
  std::optional<SourceInfo> source(const std::string& name, milliseconds timeout = kDefaultTimeout);
  // The sink's mute flag; nullopt when there is no such sink or no answer.
  std::optional<bool> sinkMute(const std::string& name, milliseconds timeout = kDefaultTimeout);
  bool setSinkMute(const std::string& name, bool mute, milliseconds timeout = kDefaultTimeout);

  // For the stream classes: the loop and context, used only under lock().
  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }
  void lock() const;
  void unlock() const;

private:
  PulseClient() = default;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the client's loop lock for a scope (not on the loop's own thread).
class PulseLock {
public:
  explicit PulseLock(const PulseClient& c) : c_(c) { c_.lock(); }
  ~PulseLock() { c_.unlock(); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

private:
  const PulseClient& c_;
};

}  // namespace murvel::pulse
