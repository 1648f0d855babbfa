// The first audio stream of a local audio or video file as 16 kHz mono float samples,
// decoded with FFmpeg.
//
// Only local files are opened (the "file" protocol alone), and only by the demuxers of
// audio and video containers: playlists, concatenation lists, streaming manifests, image
// sequences and every network protocol are refused, so a file can never make the decoder
// read another file or fetch anything. FFmpeg's own messages never reach the caller: a
// failure is a MediaDecodeError with one of the codes below.
#pragma once

#include <cstddef>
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
  explicit FfmpegMediaDecoder(size_t maxSamples = kMaxSamples) : maxSamples_(maxSamples) {}
  std::vector<float> decodeTo16kMonoFloat(const std::filesystem::path& file) override;

private:
  size_t maxSamples_;
};

}  // namespace murvel
