/*
 * Opens record streams and plays short cues on a shared PulseAudio connection.
 * RecordStream::open() connects under the loop lock, then waits without it until onRecordState()
 * reports the outcome; from then on onRead() passes fragments to the data callback. CuePlayback
 * does not wait: its state callback writes the samples when the stream becomes ready. In both
 * classes the callbacks hold bare pointers to heap data, so they are removed under the loop lock
 * before that data goes.
 */
#include "platform/audio/pulse_streams.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <pulse/pulseaudio.h>

namespace murvel::pulse {

// What the callbacks reach through userdata. It has its own heap block, so its address holds
// however the owning RecordStream pointer is moved. The mutex and condition variable serve only
// the state; onData and zeros are used by the read callback.
struct RecordStream::Shared {
  DataFn onData;
  std::vector<std::byte> zeros;
  std::mutex m;
  std::condition_variable cv;
  pa_stream_state_t state = PA_STREAM_UNCONNECTED;
};

namespace {

pa_sample_spec toPa(SampleSpec spec) {
  pa_sample_spec s;
  s.format = spec.format == SampleFormat::s16le ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
  s.rate = spec.rate;
  s.channels = spec.channels;
  return s;
}

void onRead(pa_stream* s, size_t, void* userdata) {
  auto* shared = static_cast<RecordStream::Shared*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  // Reads until the buffer is empty, as one call may find several fragments waiting.
  while (pa_stream_readable_size(s) > 0) {
    if (pa_stream_peek(s, &data, &bytes) < 0) return;
    if (bytes == 0) break;  // nothing buffered
    if (data) {
      shared->onData(std::span(static_cast<const std::byte*>(data), bytes));
    } else {
      // Bytes without data mark a hole. The block of zeros only grows and is never written to, so
      // it can be reused for each hole.
      if (shared->zeros.size() < bytes) shared->zeros.resize(bytes);
      shared->onData(std::span<const std::byte>(shared->zeros.data(), bytes));
    }
    // Each peek that returned bytes, a hole included, needs a drop to move on to the next
    // fragment; an empty peek must not be followed by one.
    pa_stream_drop(s);
  }
}

void onRecordState(pa_stream* s, void* userdata) {
  auto* shared = static_cast<RecordStream::Shared*>(userdata);
  std::lock_guard g(shared->m);
  shared->state = pa_stream_get_state(s);
  shared->cv.notify_all();
}

}  // namespace

std::unique_ptr<RecordStream> RecordStream::open(std::shared_ptr<PulseClient> client, const std::string& source,
                                                 SampleSpec spec, uint32_t fragmentBytes, DataFn onData,
                                                 std::string* error, milliseconds timeout) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<RecordStream>();
  };
  if (!client) return fail("no PulseAudio connection");
  std::unique_ptr<RecordStream> stream(new RecordStream());
  stream->client_ = client;
  stream->shared_ = std::make_unique<Shared>();
  stream->shared_->onData = std::move(onData);

  const pa_sample_spec ss = toPa(spec);
  {
    PulseLock lock(*client);
    stream->stream_ = pa_stream_new(client->context(), "Murvel recording", &ss, nullptr);
    if (!stream->stream_) return fail(pa_strerror(pa_context_errno(client->context())));
    // Set before connecting, because connecting itself reports the first state change. The initial
    // UNCONNECTED does not count as good and would end the wait below as a failure.
    pa_stream_set_state_callback(stream->stream_, onRecordState, stream->shared_.get());
    pa_stream_set_read_callback(stream->stream_, onRead, stream->shared_.get());
    pa_buffer_attr attr;
    // The largest value leaves the choice to the server. For recording only maxlength and fragsize
    // matter.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = fragmentBytes;
    if (pa_stream_connect_record(stream->stream_, source.empty() ? nullptr : source.c_str(), &attr,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
      // The error text is fetched before close(), whose calls on the same context could replace
      // it.
      std::string why = pa_strerror(pa_context_errno(client->context()));
      stream->close();
      return fail(why);
    }
  }
  bool ready;
  {
    // The loop lock is already released here: the loop thread needs it to run the state callback
    // that ends this wait. Both readiness and failure wake it, so the state is checked once more
    // afterwards.
    std::unique_lock g(stream->shared_->m);
    ready = stream->shared_->cv.wait_for(g, timeout, [&] {
      return stream->shared_->state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(stream->shared_->state);
    });
    ready = ready && stream->shared_->state == PA_STREAM_READY;
  }
  if (!ready) {
    stream->close();
    return fail("the input stream did not start");
  }
  return stream;
}

RecordStream::~RecordStream() { close(); }

// The loop lock keeps callbacks from running while they are removed, which is why none can follow.
// A second call finds stream_ null and returns, so the destructor may follow an explicit close().
void RecordStream::close() {
  if (!stream_) return;
  PulseLock lock(*client_);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

std::string RecordStream::deviceName() const {
  if (!stream_) return {};
  PulseLock lock(*client_);
  const char* name = pa_stream_get_device_name(stream_);
  return name ? name : "";
}

CuePlayback::~CuePlayback() {
  if (!client_) return;
  PulseLock lock(*client_);
  stopCurrentLocked();
}

// The caller must hold the loop lock. The state callback points into currentData_, so it has to be
// gone before play() replaces the samples.
void CuePlayback::stopCurrentLocked() {
  if (!current_) return;
  pa_stream_set_state_callback(current_, nullptr, nullptr);
  pa_stream_disconnect(current_);
  pa_stream_unref(current_);
  current_ = nullptr;
}

// True means that the connection was begun, not that the sound is audible yet. The earlier cue is
// cut off even if the new one then fails.
bool CuePlayback::play(std::span<const int16_t> pcm, uint32_t rate) {
  if (!client_ || pcm.empty()) return false;
  PulseLock lock(*client_);
  stopCurrentLocked();
  pa_sample_spec ss{PA_SAMPLE_S16LE, rate, 1};
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
  pa_stream* s = pa_stream_new_with_proplist(client_->context(), "Murvel cue", &ss, nullptr, props);
  pa_proplist_free(props);
  if (!s) return false;
  // The samples are written once the stream is ready; the state callback is removed
  // under the loop lock before the samples are replaced.
  currentData_ = std::make_unique<std::vector<int16_t>>(pcm.begin(), pcm.end());
  pa_stream_set_state_callback(
      s,
      [](pa_stream* st, void* userdata) {
        auto* d = static_cast<std::vector<int16_t>*>(userdata);
        if (pa_stream_get_state(st) == PA_STREAM_READY && !d->empty()) {
          pa_stream_write(st, d->data(), d->size() * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
          // The write has copied the samples, since no free callback was given. Emptying the
          // vector keeps a further ready report from writing them twice.
          d->clear();
          // A cue is shorter than the prebuffer: draining starts playback at once.
          if (pa_operation* op = pa_stream_drain(st, nullptr, nullptr)) pa_operation_unref(op);
        }
      },
      currentData_.get());
  if (pa_stream_connect_playback(s, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_unref(s);
    return false;
  }
  current_ = s;
  return true;
}

}  // namespace murvel::pulse
