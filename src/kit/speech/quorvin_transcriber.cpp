#include "kit/speech/quorvin_transcriber.h"

#include <algorithm>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/deadline.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/executor.h"
#include "kit/core/foundation/system_log.h"
#include "kit/speech/parakeet_engine.h"
#include "kit/speech/quorvin_transcriber_detail.h"
#include "kit/speech/system_speech_transcriber.h"

namespace quorvin {

using detail::append;
using detail::runWithin;
using detail::speechLog;

namespace {

constexpr size_t maximumHeldBuffers = 400;

std::string bcp47(const std::string& locale) {
  std::string code = locale;
  std::replace(code.begin(), code.end(), '_', '-');
  return code.empty() ? "de-DE" : code;
}

}  // namespace

std::shared_ptr<QuorvinTranscriber> QuorvinTranscriber::make(EngineReady engineReady,
                                                             std::shared_ptr<AudioSource> source, MakeLive makeLive,
                                                             WriteFinal writeFinal, FinalWriterReady finalWriterReady,
                                                             Limits limits) {
  return std::make_shared<QuorvinTranscriber>(MadeByMake(), std::move(engineReady), std::move(source),
                                              std::move(makeLive), std::move(writeFinal), std::move(finalWriterReady),
                                              limits);
}

std::shared_ptr<QuorvinTranscriber> QuorvinTranscriber::make(std::shared_ptr<ParakeetEngine> parakeet,
                                                             std::shared_ptr<AudioSource> source, MakeLive makeLive,
                                                             WriteFinal writeFinal, FinalWriterReady finalWriterReady,
                                                             Limits limits) {
  const std::shared_ptr<ParakeetEngine> engine = std::move(parakeet);
  if (!writeFinal)
    writeFinal = [engine](const std::vector<float>& samples, const std::string& languageCode) {
      return engine->transcribe(samples, languageCode);
    };
  if (!finalWriterReady)
    finalWriterReady = [engine] {
      // Keeps a model that a release during the load would drop; loads it when needed.
      try {
        engine->prepareLocal();
        return true;
      } catch (...) {
        return false;
      }
    };
  return make([engine] { return engine->status().isReady(); }, std::move(source), std::move(makeLive),
              std::move(writeFinal), std::move(finalWriterReady), limits);
}

std::shared_ptr<QuorvinTranscriber> QuorvinTranscriber::make(std::shared_ptr<ParakeetEngine> parakeet,
                                                             std::shared_ptr<AudioSource> source) {
  return make(std::move(parakeet), std::move(source), [] { return SystemSpeechTranscriber::make(); });
}

QuorvinTranscriber::QuorvinTranscriber(MadeByMake, EngineReady engineReady, std::shared_ptr<AudioSource> source,
                                       MakeLive makeLive, WriteFinal writeFinal, FinalWriterReady finalWriterReady,
                                       Limits limits)
    : capture_(std::move(source)),
      makeLive_(std::move(makeLive)),
      engineReady_(std::move(engineReady)),
      writeFinal_(std::move(writeFinal)),
      finalWriterReady_(std::move(finalWriterReady)),
      limits_(limits),
      recognizer_(makeLive_()) {}

std::shared_ptr<LiveRecognizer> QuorvinTranscriber::currentRecognizer() {
  std::lock_guard l(bufferLock_);
  return recognizer_;
}

bool QuorvinTranscriber::resetForDictation(const murvel::Uuid& owner, const TranscriptionStream& stream,
                                           const std::shared_ptr<PauseSwitch>& pause, bool capturesFirst) {
  std::lock_guard l(bufferLock_);
  stopRequested_ = false;
  if (halted_) return false;
  capturesFirst_ = capturesFirst;
  owner_ = owner;
  continuation_ = stream;
  liveAvailable_ = false;
  appleStarting_ = true;
  pending_.clear();
  heldSamples_.reset();
  paused_ = false;
  earlier_.clear();
  pauseSwitch_ = pause;
  sourceReady_ = false;
  resuming_ = false;
  resumeChain_ = {};
  return true;
}

// Hooks this dictation's stream to the recogniser and returns it; null (the stream
// finished) when the dictation already ended.
std::shared_ptr<LiveRecognizer> QuorvinTranscriber::armLiveText(const TranscriptionStream& stream, const std::shared_ptr<PauseSwitch>& pause) {
  std::shared_ptr<LiveRecognizer> recognizer;
  {
    std::unique_lock l(bufferLock_);
    if (endedLocked()) {
      l.unlock();
      clearHold();
      stream->finish();
      return nullptr;
    }
    installCallbacksLocked(stream, pause, recognizer_);
    armed_ = true;
    recognizer = recognizer_;
  }
  recognizer->setOnLive([stream](const LiveTranscript& t) { stream->yield(TranscriptionEvent::live(t)); });
  return recognizer;
}

void QuorvinTranscriber::clearHold() {
  std::lock_guard l(bufferLock_);
  appleStarting_ = false;
  pending_.clear();
}

void QuorvinTranscriber::installCallbacksLocked(const TranscriptionStream& stream,
                                                const std::shared_ptr<PauseSwitch>& pause,
                                                const std::shared_ptr<LiveRecognizer>& recognizer) {
  std::weak_ptr<QuorvinTranscriber> weak = weak_from_this();
  capture_->setOnLevel([weak, stream, pause](float value) {
    if (pause->isPaused()) return;
    stream->yield(TranscriptionEvent::level(value));
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> first;
    {
      std::lock_guard l(self->bufferLock_);
      first = std::move(self->firstAudio_);
      self->firstAudio_ = nullptr;
    }
    if (first) first();
  });
  capture_->setOnBuffer([weak, pause, recognizer](const PcmBufferPtr& buffer) {
    auto self = weak.lock();
    if (!self) return;
    bool feed = false;
    {
      std::lock_guard l(self->bufferLock_);
      if (pause->isPaused()) return;
      if (self->appleStarting_) {
        if (self->pending_.size() < maximumHeldBuffers) self->pending_.push_back(buffer);
      } else {
        feed = self->liveAvailable_;
      }
    }
    if (feed) recognizer->feed(buffer);
  });
}

TranscriptionStream QuorvinTranscriber::start(const std::string& locale,
                                              const std::vector<std::string>& contextualWords) {
  return start(locale, contextualWords, std::make_shared<PauseSwitch>());
}

TranscriptionStream QuorvinTranscriber::start(const std::string& locale,
                                              const std::vector<std::string>& contextualWords,
                                              std::shared_ptr<PauseSwitch> pause) {
  {
    std::lock_guard l(bufferLock_);
    languageCode_ = bcp47(locale);
  }
  auto stream = EventStream<TranscriptionEvent>::make();
  const murvel::Uuid owner = murvel::Uuid::random();
  if (!resetForDictation(owner, stream, pause, false)) {
    stream->finish();
    return stream;
  }
  std::weak_ptr<QuorvinTranscriber> weak = weak_from_this();
  pause->observe([weak, owner] {
    if (auto self = weak.lock()) self->pauseChanged(owner);
  });

  std::shared_ptr<LiveRecognizer> recognizer = armLiveText(stream, pause);
  if (!recognizer) return stream;

  auto refused = std::make_shared<ConditionResult>();
  capture_->start(owner, [weak, refused, pause] {
    auto self = weak.lock();
    if (!self) return false;
    std::lock_guard l(self->bufferLock_);
    if (self->endedLocked()) {
      refused->value = false;
      return false;
    }
    refused->value = pause->isPaused();
    return !refused->value;
  });

  enum class After { ended, refused, running, pausedAtOnce } after;
  {
    std::lock_guard l(bufferLock_);
    if (endedLocked()) {
      after = After::ended;
    } else if (refused->value) {
      paused_ = true;
      after = After::refused;
    } else if (!pause->isPaused()) {
      capturing_ = true;
      sourceReady_ = true;
      after = After::running;
    } else {
      paused_ = true;
      after = After::pausedAtOnce;
    }
  }
  if (after == After::ended) {
    capture_->stop(owner);
    clearHold();
    stream->finish();
    return stream;
  }
  if (after == After::refused || after == After::pausedAtOnce) {
    std::vector<float> samples;
    if (after == After::pausedAtOnce) samples = capture_->stop(owner);
    {
      std::lock_guard l(bufferLock_);
      if (!endedLocked()) append(earlier_, samples);
      sourceReady_ = true;
      if (paused_ && !pause->isPaused() && !endedLocked()) switchOnSoonLocked(owner);
    }
    Diagnostics::note(after == After::refused ? "Diktat startete in der Pause: Mikrofon nicht eingeschaltet"
                                              : "Diktat pausiert, während es startete: Mikrofon aus");
  }

  if (engineReady_()) {
    DetachedExecutor::shared().post([weak, recognizer, locale, contextualWords, owner] {
      if (auto self = weak.lock()) self->backgroundLiveStart(recognizer, locale, contextualWords, owner);
    });
    return stream;
  }

  const bool live = liveStart(recognizer, locale, contextualWords);
  std::optional<std::vector<PcmBufferPtr>> taken;
  {
    std::lock_guard l(bufferLock_);
    appleStarting_ = false;
    if (endedLocked()) {
      pending_.clear();
    } else {
      liveAvailable_ = live;
      taken = std::move(pending_);
      pending_.clear();
    }
  }
  if (taken) {
    if (live)
      for (const auto& b : *taken) recognizer->feed(b);
    Diagnostics::note(std::string("Diktat gestartet: Live-Text ") + (live ? "an" : "aus"));
    if (!live) {
      stopCapture();
      stream->finish();
      throw Failure::noRecognizer();
    }
    return stream;
  }
  if (live) stopLive(recognizer);
  Diagnostics::note("Diktat endete, während die Live-Erkennung startete: abgebrochen");
  clearHold();
  stream->finish();
  return stream;
}

bool QuorvinTranscriber::liveStart(const std::shared_ptr<LiveRecognizer>& recognizer, const std::string& locale,
                                   const std::vector<std::string>& contextualWords) {
  auto outcome = runWithin<bool>(limits_.liveStart,
                                 [recognizer, locale, contextualWords] { return recognizer->start(locale, contextualWords); });
  if (!outcome) {
    Diagnostics::note("Live-Erkennung startet nicht rechtzeitig, diesmal ohne Live-Text");
    abandon(recognizer);
    return false;
  }
  if (outcome->error) {
    speechLog().error("Live-Erkennung nicht verfügbar: " + Diagnostics::errorType(outcome->error) + " <private>");
    return false;
  }
  return *outcome->value;
}

void QuorvinTranscriber::backgroundLiveStart(const std::shared_ptr<LiveRecognizer>& recognizer,
                                             const std::string& locale,
                                             const std::vector<std::string>& contextualWords,
                                             const murvel::Uuid& owner) {
  const bool live = liveStart(recognizer, locale, contextualWords);
  std::optional<std::vector<PcmBufferPtr>> taken;
  {
    std::lock_guard l(bufferLock_);
    if (owner_ == owner) {
      appleStarting_ = false;
      if (endedLocked()) {
        pending_.clear();
      } else {
        liveAvailable_ = live;
        taken = std::move(pending_);
        pending_.clear();
      }
    }
  }
  if (taken) {
    if (live)
      for (const auto& b : *taken) recognizer->feed(b);
    Diagnostics::note(std::string("Diktat gestartet: Live-Text ") + (live ? "an" : "aus"));
    return;
  }
  if (live) stopLive(recognizer);
  Diagnostics::note("Diktat endete, während die Live-Erkennung startete: abgebrochen");
}

void QuorvinTranscriber::stopLive(const std::shared_ptr<LiveRecognizer>& recognizer) {
  auto done = runWithin<bool>(limits_.liveCancel, [recognizer] {
    recognizer->cancel();
    return true;
  });
  if (!done) {
    Diagnostics::note("Live-Erkennung bricht nicht ab");
    abandon(recognizer);
  }
}

void QuorvinTranscriber::abandon(const std::shared_ptr<LiveRecognizer>& recognizer) {
  recognizer->setOnLive(nullptr);
  DetachedExecutor::shared().post([recognizer] { recognizer->cancel(); });
  std::lock_guard l(bufferLock_);
  if (recognizer_ == recognizer) recognizer_ = makeLive_();
}

TranscriptionStream QuorvinTranscriber::beginCapture() {
  auto stream = EventStream<TranscriptionEvent>::make();
  const murvel::Uuid owner = murvel::Uuid::random();
  auto pause = std::make_shared<PauseSwitch>();
  if (!resetForDictation(owner, stream, pause, true)) {
    stream->finish();
    return stream;
  }
  std::shared_ptr<LiveRecognizer> recognizer = armLiveText(stream, pause);
  if (!recognizer) return stream;
  std::weak_ptr<QuorvinTranscriber> weak = weak_from_this();
  try {
    capture_->start(owner, [weak] {
      auto self = weak.lock();
      if (!self) return false;
      std::lock_guard l(self->bufferLock_);
      return !self->endedLocked();
    });
  } catch (...) {
    clearHold();
    stream->finish();
    throw;
  }
  bool ended;
  {
    std::lock_guard l(bufferLock_);
    ended = endedLocked();
    if (!ended) {
      capturing_ = true;
      sourceReady_ = true;
    }
  }
  if (ended) {
    capture_->stop(owner);
    clearHold();
    stream->finish();
  }
  return stream;
}

TranscriptionStream QuorvinTranscriber::startRecognition(const std::string& locale,
                                                         const std::vector<std::string>& contextualWords) {
  std::shared_ptr<LiveRecognizer> recognizer;
  {
    std::unique_lock l(bufferLock_);
    languageCode_ = bcp47(locale);
    if (endedLocked()) {
      l.unlock();
      clearHold();
      return nullptr;
    }
    recognizer = recognizer_;
  }
  const bool live = liveStart(recognizer, locale, contextualWords);
  std::optional<std::vector<PcmBufferPtr>> taken;
  {
    std::lock_guard l(bufferLock_);
    appleStarting_ = false;
    if (endedLocked()) {
      pending_.clear();
    } else {
      liveAvailable_ = live;
      taken = std::move(pending_);
      pending_.clear();
    }
  }
  if (taken && live) {
    for (const auto& b : *taken) recognizer->feed(b);
    Diagnostics::note("Tastatur-Erkennung gestartet: Live-Text an");
    return nullptr;
  }
  if (taken) {
    const bool ready = waitForFinalWriter();
    {
      std::lock_guard l(bufferLock_);
      if (endedLocked()) return nullptr;
    }
    if (ready) {
      Diagnostics::note("Tastatur-Erkennung gestartet: Live-Text aus, Parakeet schreibt");
      return nullptr;
    }
    Diagnostics::note("Tastatur-Erkennung: kein Live-Text und Parakeet lädt nicht");
    stopCapture();
    TranscriptionStream stream;
    {
      std::lock_guard l(bufferLock_);
      stream = continuation_;
    }
    if (stream) stream->finish();
    throw Failure::noRecognizer();
  }
  if (live) stopLive(recognizer);
  Diagnostics::note("Diktat endete, während die Live-Erkennung startete: abgebrochen");
  return nullptr;
}

std::vector<float> QuorvinTranscriber::stopCapture() {
  bool wasCapturing;
  std::optional<std::vector<float>> held;
  std::vector<float> earlier;
  murvel::Uuid owner;
  {
    std::lock_guard l(bufferLock_);
    stopRequested_ = true;
    armed_ = false;
    wasCapturing = capturing_;
    held = std::move(heldSamples_);
    earlier = std::move(earlier_);
    owner = owner_;
    capturing_ = false;
    heldSamples_.reset();
    paused_ = false;
    earlier_.clear();
  }
  std::vector<float> samples = wasCapturing ? capture_->stop(owner) : held.value_or(std::vector<float>{});
  append(earlier, samples);
  return earlier;
}

void QuorvinTranscriber::halt() {
  bool wasArmed, wasCapturing, wasPaused;
  murvel::Uuid owner;
  {
    std::lock_guard l(bufferLock_);
    halted_ = true;
    wasArmed = armed_;
    armed_ = false;
    wasCapturing = capturing_;
    wasPaused = paused_;
    owner = owner_;
    capturing_ = false;
  }
  if (wasCapturing) {
    auto samples = capture_->stop(owner);
    std::lock_guard l(bufferLock_);
    heldSamples_ = std::move(samples);
  } else if (wasArmed && !wasPaused) {
    capture_->stop(owner);
  }
}

void QuorvinTranscriber::onFirstAudio(std::function<void()> callback) {
  std::function<void()> previous;
  std::lock_guard l(bufferLock_);
  previous = std::move(firstAudio_);
  firstAudio_ = std::move(callback);
}

void QuorvinTranscriber::arm() { capture_->arm(); }

void QuorvinTranscriber::disarm() { capture_->disarm(); }

}  // namespace quorvin
