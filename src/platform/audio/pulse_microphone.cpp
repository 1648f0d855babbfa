/*
 * Regroups the byte fragments of a record stream into float buffers of a fixed length. The
 * stream's callback holds a bare pointer to the heap-held Chunker, so close() has to end the
 * stream before it moves the leftover samples out and frees the Chunker.
 */
#include "platform/audio/pulse_microphone.h"

#include <cstring>

namespace murvel::pulse {

void PulseMicrophone::Chunker::feed(std::span<const std::byte> bytes) {
  const size_t count = bytes.size() / sizeof(float);
  const size_t old = pending.size();
  pending.resize(old + count);
  std::memcpy(pending.data() + old, bytes.data(), count * sizeof(float));
  size_t offset = 0;
  // One fragment may complete several buffers or none. With 300 samples pending and 400 arriving,
  // two buffers (682 samples) go out and 18 wait for the next call.
  while (pending.size() - offset >= kMicrophoneBufferFrames) {
    onBuffer(std::span<const float>(pending.data() + offset, kMicrophoneBufferFrames));
    offset += kMicrophoneBufferFrames;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool PulseMicrophone::open(const std::string& source, BufferFn onBuffer, std::string* error) {
  close();
  chunker_ = std::make_unique<Chunker>();
  chunker_->onBuffer = std::move(onBuffer);
  chunker_->pending.reserve(4 * kMicrophoneBufferFrames);
  Chunker* chunker = chunker_.get();
  const SampleSpec spec{SampleFormat::float32le, kMicrophoneRate, 1};
  stream_ = RecordStream::open(
      client_, source, spec, static_cast<uint32_t>(kMicrophoneBufferFrames * sizeof(float)),
      [chunker](std::span<const std::byte> bytes) { chunker->feed(bytes); }, error);
  if (!stream_) chunker_.reset();
  return stream_ != nullptr;
}

std::vector<float> PulseMicrophone::close() {
  if (!stream_) return {};
  stream_->close();
  stream_.reset();
  std::vector<float> rest = std::move(chunker_->pending);
  chunker_.reset();
  return rest;
}

}  // namespace murvel::pulse
