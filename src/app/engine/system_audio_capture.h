// Records what the machine plays (the other participants of a call) as the second
// meeting channel: the monitor of the default output, converted to 16 kHz mono float.
//
// Buffers arrive on PulseAudio's thread and are appended under one mutex; the main thread
// drains them. start and stop block for at most the server timeout (a local socket).
// The monitor carries every sound of the output, this application's cues included; a
// dictation, the only source of cues, is refused while a meeting records.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/system_audio_convert.h"

namespace murvel {

class SystemAudioCapture {
public:
  using BufferFn = std::function<void(const audio::StreamFormat&, std::span<const std::byte>, size_t frames)>;

  class Source {
  public:
    virtual ~Source() = default;
    virtual bool open(BufferFn onBuffer) = 0;
    virtual void close() = 0;  // no buffer is delivered once it returns
  };

  static constexpr size_t kReservedSamples = 240000;

  SystemAudioCapture();  // the default output's monitor on PulseAudio
  explicit SystemAudioCapture(std::unique_ptr<Source> source);
  ~SystemAudioCapture();

  // True when the capture runs; every failure gives false (no server, no output).
  bool start();
  // The samples gathered so far, whether or not the capture runs.
  std::vector<float> drainSamples();
  // Ends the capture and returns the tail after the last drain.
  std::vector<float> stop();

  // One buffer from the source, on its thread.
  void processBuffer(const audio::StreamFormat& format, std::span<const std::byte> bytes, size_t frames);

private:
  std::unique_ptr<Source> source_;
  bool streamOpen_ = false;
  std::mutex mutex_;
  bool isRunning_ = false;
  std::vector<float> samples_;
};

}  // namespace murvel
