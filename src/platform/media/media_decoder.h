// The first audio stream of a local audio or video file as 16 kHz mono float samples,
// decoded with FFmpeg.
//
// Only local files are opened (the "file" protocol alone), and only by the demuxers of
// audio and video containers: playlists, concatenation lists, streaming manifests, image
// sequences and every network protocol are refused, so a file can never make the decoder
// read another file or fetch anything. FFmpeg's own messages never reach the caller: a
// failure is a MediaDecodeError with one of the codes below.
//
// Files are untrusted: each decoded frame is converted with its own layout, rate and
// format; sample rates and channel counts no audio file holds are refused before any
// resampler is set up; a demuxer reading on without giving a packet is stopped, and the
// whole decode has a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace murvel {

class MediaDecodeError : public std::runtime_error {
public:
  enum Code : int {
    noAudioTrack = 1,   // the file has no audio stream
    formatSetup = 2,    // no decoder or resampler for the stream
    unreadable = 3,     // not a file, not a media container we open, or unreadable
    aborted = 4,        // decoding failed part way
    tooLong = 5,        // the decoded audio would pass the sample limit
  };
  MediaDecodeError(Code code, const std::string& what) : std::runtime_error(what), code_(code) {}
  Code code() const { return code_; }

private:
  Code code_;
};

class MediaDecoder {
public:
  static constexpr int kSampleRate = 16000;
  // The whole file's audio is held in memory (4 bytes per sample): three hours of audio,
  // about 690 MB, is the most a file may have.
  static constexpr size_t kMaxSamples = size_t{3} * 3600 * kSampleRate;
  static constexpr size_t kInitialCapacity = 960000;

  virtual ~MediaDecoder() = default;
  // Blocks; call it off the main thread. Throws MediaDecodeError (its what() is empty:
  // the service gives the texts).
  virtual std::vector<float> decodeTo16kMonoFloat(const std::filesystem::path& file) = 0;
};

class FfmpegMediaDecoder : public MediaDecoder {
public:
  // A decode that takes longer than its time limit ends with `aborted`. The limit grows
  // with the file's size and its stated length, from half a minute for a small file to
  // ten minutes.
  static constexpr std::chrono::seconds kBaseTimeLimit{30};
  static constexpr std::chrono::seconds kMaxTimeLimit{600};
  static std::chrono::seconds timeLimitFor(std::uintmax_t fileBytes, double statedSeconds);

  explicit FfmpegMediaDecoder(size_t maxSamples = kMaxSamples, std::chrono::seconds timeLimit = kMaxTimeLimit)
      : maxSamples_(maxSamples), timeLimit_(timeLimit) {}
  std::vector<float> decodeTo16kMonoFloat(const std::filesystem::path& file) override;

private:
  size_t maxSamples_;
  std::chrono::seconds timeLimit_;
};

}  // namespace murvel
