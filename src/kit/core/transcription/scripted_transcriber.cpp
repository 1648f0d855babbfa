#include "kit/core/transcription/scripted_transcriber.h"

#include <cmath>
#include <random>
#include <thread>

#include "kit/core/foundation/executor.h"

namespace quorvin {

namespace {

std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string joined(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

float randomLevel() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_real_distribution<float> d(0.25f, std::nextafter(0.9f, 1.0f));
  return d(generator);
}

}  // namespace

std::shared_ptr<ScriptedTranscriber> ScriptedTranscriber::make(const std::string& text, Duration wordInterval,
                                                               Duration finishDelay) {
  return std::make_shared<ScriptedTranscriber>(text, wordInterval, finishDelay);
}

ScriptedTranscriber::ScriptedTranscriber(const std::string& text, Duration wordInterval, Duration finishDelay)
    : words_(splitAtBlanks(text)), wordInterval_(wordInterval), finishDelay_(finishDelay) {}

TranscriptionStream ScriptedTranscriber::start(const std::string& locale,
                                               const std::vector<std::string>& contextualWords) {
  return start(locale, contextualWords, std::make_shared<PauseSwitch>());
}

TranscriptionStream ScriptedTranscriber::start(const std::string&, const std::vector<std::string>&,
                                               std::shared_ptr<PauseSwitch> pause) {
  auto stream = EventStream<TranscriptionEvent>::make();
  {
    std::lock_guard l(lock_);
    spoken_ = 0;
    pauseSwitch_ = pause;
    continuation_ = stream;
  }
  std::weak_ptr<ScriptedTranscriber> weak = weak_from_this();
  std::weak_ptr<PauseSwitch> weakSwitch = pause;
  pause->observe([weak, weakSwitch] {
    auto self = weak.lock();
    auto sw = weakSwitch.lock();
    if (self && sw && sw->isPaused()) self->cancelPlayback();
  });
  if (!pause->isPaused()) play(0, stream);
  return stream;
}

void ScriptedTranscriber::cancelPlayback() {
  std::shared_ptr<Playback> task;
  {
    std::lock_guard l(lock_);
    task = task_;
  }
  if (task) task->cancelled = true;
}

void ScriptedTranscriber::play(size_t from, const TranscriptionStream& stream) {
  auto task = std::make_shared<Playback>();
  std::shared_ptr<PauseSwitch> pause;
  {
    std::lock_guard l(lock_);
    task_ = task;
    pause = pauseSwitch_;
  }
  std::weak_ptr<ScriptedTranscriber> weak = weak_from_this();
  DetachedExecutor::shared().post([weak, task, pause, stream, from, words = words_, interval = wordInterval_] {
    for (size_t i = from; !task->cancelled && i < words.size(); ++i) {
      std::this_thread::sleep_for(interval);
      if (task->cancelled || pause->isPaused()) return;  // the stream stays open
      if (auto self = weak.lock()) {
        std::lock_guard l(self->lock_);
        self->spoken_ = i + 1;
      }
      const size_t cut = i > 0 ? i - 1 : 0;
      stream->yield(TranscriptionEvent::live({joined(words, 0, cut), joined(words, cut, i + 1)}));
      stream->yield(TranscriptionEvent::level(randomLevel()));
    }
    if (!task->cancelled) stream->finish();
  });
}

void ScriptedTranscriber::resume() {
  TranscriptionStream stream;
  size_t from = 0;
  {
    std::lock_guard l(lock_);
    if (!continuation_) return;
    if (pauseSwitch_->isPaused()) return;
    if (task_ && !task_->cancelled) return;
    stream = continuation_;
    from = spoken_;
  }
  play(from, stream);
}

std::string ScriptedTranscriber::finish() {
  cancelPlayback();
  TranscriptionStream stream;
  size_t spoken = 0;
  {
    std::lock_guard l(lock_);
    stream = continuation_;
    spoken = spoken_;
  }
  if (stream) stream->finish();
  if (finishDelay_ > Duration::zero()) std::this_thread::sleep_for(finishDelay_);
  return joined(words_, 0, spoken);
}

void ScriptedTranscriber::cancel() {
  cancelPlayback();
  TranscriptionStream stream;
  {
    std::lock_guard l(lock_);
    stream = continuation_;
  }
  if (stream) stream->finish();
}

}  // namespace quorvin
