/*
 * Records from a PulseAudio source, cuts the interleaved samples into buffers for a tap and
 * reports when the recorded device changes. The loop thread's callbacks work on Watch through a
 * bare pointer: record data goes through feed() to the tap, while server events lead, directly or
 * after a query, to notify(). start() opens the stream and then arms the watch; stop() disarms the
 * watch and then closes the stream. The engine's lock_ covers the stream and tap format, tapLock
 * the tap and its leftovers, and m the watched device.
 */
#include "platform/audio/pulse_microphone_engine.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <pulse/pulseaudio.h>

namespace murvel::pulse {

using quorvin::AudioFormat;
using quorvin::PcmBuffer;

// State the loop thread touches: the tap with its chunking, and the watched device.
struct PulseMicrophoneEngine::Watch {
  std::mutex tapLock;  // held while the tap runs, so removeTap() waits for a running call
  Tap tap;
  uint32_t channels = 1;
  double rate = 0;
  std::vector<float> pending;  // interleaved frames not yet making a whole buffer

  std::mutex m;  // the fields below
  std::function<void()> onChange;
  bool recording = false;
  std::string followedDefault;  // the default source's name when recording began ("" when fixed)
  uint32_t sourceIndex = PA_INVALID_INDEX;
  pa_sample_spec spec{};

  // Copies the callback under the lock but calls it after the release, so the callback can call
  // setOnConfigurationChange(), which takes m itself. Events outside a recording are dropped here.
  void notify() {
    std::function<void()> cb;
    {
      std::lock_guard l(m);
      if (!recording) return;
      cb = onChange;
    }
    if (cb) cb();
  }

  void feed(std::span<const std::byte> bytes) {
    std::lock_guard l(tapLock);
    if (!tap || channels == 0) return;
    const size_t count = bytes.size() / sizeof(float);
    const size_t old = pending.size();
    pending.resize(old + count);
    std::memcpy(pending.data() + old, bytes.data(), count * sizeof(float));
    // Counted in samples, not frames: with two channels a buffer is complete at 2,048 samples.
    // Whatever falls short stays in pending for the next fragment.
    const size_t frameSamples = static_cast<size_t>(kEngineBufferFrames) * channels;
    size_t offset = 0;
    while (pending.size() - offset >= frameSamples) {
      auto buffer = std::make_shared<PcmBuffer>(AudioFormat::float32(rate, channels), kEngineBufferFrames);
      for (uint32_t c = 0; c < channels; ++c) {
        float* out = buffer->floatChannel(c);
        // Splits the interleaved samples into one array per channel: with two channels, frame 3 of
        // channel 1 comes from offset + 7.
        for (uint32_t i = 0; i < kEngineBufferFrames; ++i) out[i] = pending[offset + i * channels + c];
      }
      buffer->setFrameLength(kEngineBufferFrames);
      tap(buffer);
      offset += frameSamples;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
  }
};

namespace {

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  // The query ends with a call that has eol set and carries no source.
  if (eol || !info) return;
  auto* w = static_cast<PulseMicrophoneEngine::Watch*>(userdata);
  bool changed;
  {
    std::lock_guard l(w->m);
    // The reply comes some time after the event, so the index is compared again: stop() may have
    // cleared it or a new start() chosen another source. Changes other than rate or channel count,
    // such as the volume, are ignored.
    changed = info->index == w->sourceIndex &&
              (info->sample_spec.rate != w->spec.rate || info->sample_spec.channels != w->spec.channels);
  }
  if (changed) w->notify();
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  if (!info) return;
  auto* w = static_cast<PulseMicrophoneEngine::Watch*>(userdata);
  bool changed;
  {
    std::lock_guard l(w->m);
    // An empty followedDefault means a fixed source, for which a new default input is of no
    // interest.
    changed = !w->followedDefault.empty() && info->default_source_name &&
              w->followedDefault != info->default_source_name;
  }
  if (changed) w->notify();
}

void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* userdata) {
  auto* w = static_cast<PulseMicrophoneEngine::Watch*>(userdata);
  const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  uint32_t ours;
  {
    std::lock_guard l(w->m);
    ours = w->sourceIndex;
  }
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    // The event does not say what changed on the server, so the default source is asked for and
    // compared in onServerInfo(). Dropping the operation reference does not cancel the query.
    if (pa_operation* op = pa_context_get_server_info(c, onServerInfo, w)) pa_operation_unref(op);
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == ours) {
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
      // A removed source can no longer be queried, so this case reports at once.
      w->notify();
    } else if (type == PA_SUBSCRIPTION_EVENT_CHANGE) {
      if (pa_operation* op = pa_context_get_source_info_by_index(c, index, onSourceInfo, w)) pa_operation_unref(op);
    }
  }
}

}  // namespace

std::shared_ptr<PulseMicrophoneEngine> PulseMicrophoneEngine::make(std::string source) {
  auto client = PulseClient::connect(kDefaultTimeout);
  if (!client) return nullptr;
  return std::shared_ptr<PulseMicrophoneEngine>(new PulseMicrophoneEngine(std::move(client), std::move(source)));
}

PulseMicrophoneEngine::PulseMicrophoneEngine(std::shared_ptr<PulseClient> client, std::string source)
    : watch_(std::make_unique<Watch>()), client_(std::move(client)), source_(std::move(source)) {
  // The context belongs to the loop thread; calls on it from another thread need the loop lock.
  PulseLock lock(*client_);
  pa_context_set_subscribe_callback(client_->context(), onEvent, watch_.get());
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  if (pa_operation* op = pa_context_subscribe(client_->context(), mask, nullptr, nullptr)) pa_operation_unref(op);
}

PulseMicrophoneEngine::~PulseMicrophoneEngine() {
  // The stream holds its own reference to the client, so it has to go before client_.reset() can
  // let the client end.
  stop();
  {
    PulseLock lock(*client_);
    pa_context_set_subscribe_callback(client_->context(), nullptr, nullptr);
  }
  client_.reset();  // ends the loop thread before the watch goes
}

std::optional<SourceInfo> PulseMicrophoneEngine::currentSource() const {
  std::string name = source_;
  // Looked up anew on each call, so an empty source_ gives the server's default of this moment,
  // not the one at construction.
  if (name.empty()) {
    auto server = client_->serverInfo();
    if (!server) return std::nullopt;
    name = server->defaultSourceName;
  }
  return client_->source(name);
}

bool PulseMicrophoneEngine::isRunning() const {
  std::lock_guard l(lock_);
  return stream_ != nullptr;
}

AudioFormat PulseMicrophoneEngine::inputFormat() const {
  const auto source = currentSource();
  if (!source || source->spec.rate == 0 || source->spec.channels == 0) return {};
  return AudioFormat::float32(source->spec.rate, source->spec.channels);
}

// start() takes the stream's rate and channel count from tapFormat_, while feed() splits samples
// by watch_->channels. The two must agree, so a tap with a new format belongs before start().
// Leftovers of an earlier tap are discarded, since they may have another channel layout.
void PulseMicrophoneEngine::installTap(const AudioFormat& format, Tap tap) {
  {
    std::lock_guard l(lock_);
    tapFormat_ = format;
  }
  std::lock_guard t(watch_->tapLock);
  watch_->tap = std::move(tap);
  watch_->channels = format.channels;
  watch_->rate = format.sampleRate;
  watch_->pending.clear();
}

// Must not be called from inside the tap: feed() holds tapLock during that call, and the mutex is
// not recursive. Samples short of a whole buffer are dropped.
void PulseMicrophoneEngine::removeTap() {
  std::lock_guard t(watch_->tapLock);
  watch_->tap = nullptr;
  watch_->pending.clear();
}

void PulseMicrophoneEngine::start() {
  std::lock_guard l(lock_);
  if (stream_) return;
  const auto source = currentSource();
  if (!source) throw std::runtime_error("no microphone to record from");
  // An installed tap format with a rate decides what is recorded; without one the source's own
  // format is used.
  const AudioFormat format = tapFormat_.sampleRate > 0 ? tapFormat_ : AudioFormat::float32(source->spec.rate, source->spec.channels);
  SampleSpec spec{SampleFormat::float32le, static_cast<uint32_t>(format.sampleRate),
                  static_cast<uint8_t>(format.channels)};
  std::string error;
  Watch* watch = watch_.get();
  stream_ = RecordStream::open(
      client_, source->name, spec, kEngineBufferFrames * format.channels * static_cast<uint32_t>(sizeof(float)),
      [watch](std::span<const std::byte> bytes) { watch->feed(bytes); }, &error);
  if (!stream_) throw std::runtime_error("the microphone did not start: " + error);
  // The watch is armed only once the stream is open, so a failed start leaves recording unset. The
  // source's own rate and channel count are stored, not the tap's, because onSourceInfo() compares
  // them with what the server reports.
  std::lock_guard w(watch_->m);
  watch_->recording = true;
  watch_->followedDefault = source_.empty() ? source->name : std::string();
  watch_->sourceIndex = source->index;
  watch_->spec.rate = source->spec.rate;
  watch_->spec.channels = source->spec.channels;
}

// Takes the stream out under lock_ but closes it after the release. close() waits for the loop
// lock, and a callback on the loop thread may be waiting for lock_ in isRunning(); holding both
// here could deadlock. Calling it again without a stream is harmless.
void PulseMicrophoneEngine::stop() {
  std::unique_ptr<RecordStream> stream;
  {
    std::lock_guard l(lock_);
    stream = std::move(stream_);
  }
  {
    std::lock_guard w(watch_->m);
    watch_->recording = false;
    watch_->sourceIndex = PA_INVALID_INDEX;
  }
  if (stream) stream->close();
}

void PulseMicrophoneEngine::setVoiceProcessingEnabled(bool enabled) {
  if (enabled) throw std::runtime_error("voice processing is not available");
}

void PulseMicrophoneEngine::setOnConfigurationChange(std::function<void()> callback) {
  std::lock_guard w(watch_->m);
  watch_->onChange = std::move(callback);
}

quorvin::MicrophonePermission::Status microphonePermission() {
  using Status = quorvin::MicrophonePermission::Status;
  std::string reason;
  auto client = PulseClient::connect(kDefaultTimeout, &reason);
  if (!client) {
    // A server that answers and turns the connection down has refused access.
    return reason == "PulseAudio: access denied" ? Status::denied : Status::undetermined;
  }
  const auto sources = client->sources();
  if (!sources) return Status::undetermined;
  for (const auto& s : *sources)
    if (!s.isMonitor) return Status::granted;
  return Status::undetermined;
}

}  // namespace murvel::pulse
