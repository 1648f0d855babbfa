/*
 * Turns PulseAudio's callback-driven queries into blocking calls with a timeout. A query starts
 * its operation under the loop lock and hands over the address of an Answer on its own stack; the
 * loop thread fills it, and await wakes the caller, settles a late reply and releases the
 * operation. Where both locks are held, the loop lock is taken before the answer's mutex; the
 * reverse order could deadlock. connect waits in a similar way on a ConnectState.
 */
#include "platform/audio/pulse_client.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include <pulse/pulseaudio.h>

namespace murvel::pulse {

namespace {

// The answer of one asynchronous query. The loop thread fills it under the loop lock;
// the caller waits on `cv` without the loop lock and, on a timeout, cancels the
// operation under the loop lock, after which no callback can touch the answer.
template <typename T>
struct Answer {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  T value{};

  void finish(bool success) {
    std::lock_guard g(m);
    done = true;
    ok = success;
    cv.notify_all();
  }
};

// Takes over the caller's reference to `op`. Must be called without the loop lock, since the loop
// thread needs that lock to run the callback being waited for.
template <typename T>
bool await(PulseClient& client, pa_operation* op, Answer<T>& answer, milliseconds timeout) {
  // A null operation means the request was not issued, so no callback will come.
  if (!op) return false;
  bool finished;
  {
    std::unique_lock g(answer.m);
    finished = answer.cv.wait_for(g, timeout, [&] { return answer.done; });
  }
  // Needed after a success too: the callback runs with the loop lock held, so getting it here
  // means the callback has returned and the caller may destroy the answer.
  PulseLock lock(client);
  // The callback may have run between the timeout and taking the loop lock; its answer then still
  // counts.
  if (!finished) {
    std::lock_guard g(answer.m);
    finished = answer.done;
  }
  if (!finished) pa_operation_cancel(op);
  pa_operation_unref(op);
  return finished && answer.ok;
}

SampleSpec fromPa(const pa_sample_spec& s) {
  SampleSpec spec;
  spec.format = s.format == PA_SAMPLE_FLOAT32LE ? SampleFormat::float32le
                : s.format == PA_SAMPLE_S16LE   ? SampleFormat::s16le
                                                : SampleFormat::other;
  spec.rate = s.rate;
  spec.channels = s.channels;
  return spec;
}

// Copies the strings, because the library's structure is valid only during the callback.
SourceInfo fromPa(const pa_source_info& i) {
  SourceInfo info;
  info.index = i.index;
  info.name = i.name ? i.name : "";
  info.description = i.description ? i.description : "";
  info.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
  info.spec = fromPa(i.sample_spec);
  return info;
}

// Written by the loop thread and owned by connect, which must unset the callback before this is
// freed.
struct ConnectState {
  std::mutex m;
  std::condition_variable cv;
  pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
};

void onContextState(pa_context* c, void* userdata) {
  auto* s = static_cast<ConnectState*>(userdata);
  std::lock_guard g(s->m);
  s->state = pa_context_get_state(c);
  s->cv.notify_all();
}

}  // namespace

std::shared_ptr<PulseClient> PulseClient::connect(milliseconds timeout, std::string* reason) {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return std::shared_ptr<PulseClient>();
  };
  std::shared_ptr<PulseClient> client(new PulseClient());
  client->mainloop_ = pa_threaded_mainloop_new();
  if (!client->mainloop_) return fail("no PulseAudio main loop");
  pa_threaded_mainloop_set_name(client->mainloop_, "murvel-pulse");
  client->context_ = pa_context_new(pa_threaded_mainloop_get_api(client->mainloop_), "Murvel");
  if (!client->context_) return fail("no PulseAudio context");

  auto state = std::make_unique<ConnectState>();
  // Set before connecting so that no state change is missed: PA_CONTEXT_IS_GOOD is false for the
  // initial UNCONNECTED, which would end the wait below at once. The loop thread is not running
  // yet, so no loop lock is needed.
  pa_context_set_state_callback(client->context_, onContextState, state.get());
  if (pa_context_connect(client->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    pa_context_set_state_callback(client->context_, nullptr, nullptr);
    return fail(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(client->context_)));
  }
  if (pa_threaded_mainloop_start(client->mainloop_) < 0) {
    // The destructor's disconnect reports the state change; `state` is gone by then.
    pa_context_set_state_callback(client->context_, nullptr, nullptr);
    return fail("PulseAudio thread did not start");
  }

  bool ready;
  {
    std::unique_lock g(state->m);
    ready = state->cv.wait_for(g, timeout, [&] {
      return state->state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state->state);
    });
    // The wait also ends on a failed or terminated context, so waking up alone does not mean
    // connected.
    ready = ready && state->state == PA_CONTEXT_READY;
  }
  int error = 0;
  {
    PulseLock lock(*client);
    // Under the loop lock no callback is running, so once it is unset `state` can be freed.
    pa_context_set_state_callback(client->context_, nullptr, nullptr);
    if (!ready) error = pa_context_errno(client->context_);
  }
  if (!ready && error == PA_ERR_ACCESS) return fail("PulseAudio: access denied");
  if (!ready) return fail("PulseAudio server not reachable");
  return client;
}

// The mutex is held while connecting, so concurrent callers wait for one attempt instead of
// opening several connections. A failed attempt leaves `client` null and the next call tries
// again. A replaced client lives on while others still hold it.
std::shared_ptr<PulseClient> PulseClient::shared(std::string* reason) {
  static std::mutex m;
  static std::shared_ptr<PulseClient> client;
  std::lock_guard g(m);
  if (client && client->isConnected()) return client;
  client = connect(kDefaultTimeout, reason);
  return client;
}

// Stopping the loop thread first lets the context be torn down without the loop lock; the loop is
// freed last because the context uses its API. Must not run on the loop thread or with the lock
// held, as stopping waits for that thread. The null checks cover a connect that failed halfway.
PulseClient::~PulseClient() {
  if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

bool PulseClient::isConnected() const {
  PulseLock lock(*this);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseClient::lock() const { pa_threaded_mainloop_lock(mainloop_); }
void PulseClient::unlock() const { pa_threaded_mainloop_unlock(mainloop_); }

std::optional<ServerInfo> PulseClient::serverInfo(milliseconds timeout) {
  Answer<ServerInfo> answer;
  pa_operation* op;
  {
    PulseLock lock(*this);
    op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* i, void* userdata) {
          auto* a = static_cast<Answer<ServerInfo>*>(userdata);
          if (i) {
            a->value.defaultSinkName = i->default_sink_name ? i->default_sink_name : "";
            a->value.defaultSourceName = i->default_source_name ? i->default_source_name : "";
          }
          a->finish(i != nullptr);
        },
        &answer);
  }
  if (!await(*this, op, answer, timeout)) return std::nullopt;
  return answer.value;
}

std::optional<std::vector<SourceInfo>> PulseClient::sources(milliseconds timeout) {
  Answer<std::vector<SourceInfo>> answer;
  pa_operation* op;
  {
    PulseLock lock(*this);
    op = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* i, int eol, void* userdata) {
          auto* a = static_cast<Answer<std::vector<SourceInfo>>*>(userdata);
          // Called once per source with `eol` 0, then a last time with a positive value at the end
          // or a negative one on error. Sources collected before an error or timeout are
          // discarded; a server without sources gives an empty vector, not nullopt.
          if (eol != 0) {
            a->finish(eol > 0);
            return;
          }
          if (i) a->value.push_back(fromPa(*i));
        },
        &answer);
  }
  if (!await(*this, op, answer, timeout)) return std::nullopt;
  return answer.value;
}

std::optional<SourceInfo> PulseClient::source(const std::string& name, milliseconds timeout) {
  Answer<std::optional<SourceInfo>> answer;
  pa_operation* op;
  {
    PulseLock lock(*this);
    op = pa_context_get_source_info_by_name(
        context_, name.c_str(),
        [](pa_context*, const pa_source_info* i, int eol, void* userdata) {
          auto* a = static_cast<Answer<std::optional<SourceInfo>>*>(userdata);
          if (eol != 0) {
            // A list that ends without an entry counts as a failure, so an unknown name gives
            // nullopt.
            a->finish(a->value.has_value());
            return;
          }
          if (i) a->value = fromPa(*i);
        },
        &answer);
  }
  if (!await(*this, op, answer, timeout)) return std::nullopt;
  return answer.value;
}

std::optional<bool> PulseClient::sinkMute(const std::string& name, milliseconds timeout) {
  // The optional tells an unmuted sink (false) from one that was never reported (empty).
  Answer<std::optional<bool>> answer;
  pa_operation* op;
  {
    PulseLock lock(*this);
    op = pa_context_get_sink_info_by_name(
        context_, name.c_str(),
        [](pa_context*, const pa_sink_info* i, int eol, void* userdata) {
          auto* a = static_cast<Answer<std::optional<bool>>*>(userdata);
          if (eol != 0) {
            a->finish(a->value.has_value());
            return;
          }
          if (i) a->value = i->mute != 0;
        },
        &answer);
  }
  if (!await(*this, op, answer, timeout)) return std::nullopt;
  return answer.value;
}

bool PulseClient::setSinkMute(const std::string& name, bool mute, milliseconds timeout) {
  // The value is unused; only the success flag matters.
  Answer<int> answer;
  pa_operation* op;
  {
    PulseLock lock(*this);
    op = pa_context_set_sink_mute_by_name(
        context_, name.c_str(), mute ? 1 : 0,
        [](pa_context*, int success, void* userdata) { static_cast<Answer<int>*>(userdata)->finish(success != 0); },
        &answer);
  }
  // False after a timeout does not prove the mute flag is unchanged: cancelling drops the
  // callback, but the server may still carry out the request.
  return await(*this, op, answer, timeout);
}

}  // namespace murvel::pulse
