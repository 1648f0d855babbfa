#include "kit/speech/system_speech_transcriber.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/worker_threads.h"
#include "kit/core/foundation/executor.h"

namespace quorvin {

const char* SystemSpeechFailure::what() const noexcept {
  switch (kind_) {
    case Kind::localeNotSupported: return "locale not supported by the system speech analyser";
    case Kind::noAudioFormat: return "the system speech analyser accepts no audio format";
    case Kind::microphoneUnavailable: return "microphone unavailable";
  }
  return "system speech failure";
}

namespace {

class NoAnalyzer final : public SpeechAnalyzerBackend {
public:
  bool isSpeechTranscriberAvailable() override { return false; }
  std::optional<std::string> supportedLocale(Engine, const std::string&) override { return std::nullopt; }
  std::shared_ptr<Module> makeModule(Engine, const std::string&) override { return nullptr; }
  void reserve(const std::string&) override {}
  std::shared_ptr<Installation> installationRequest(Engine, const std::string&) override { return nullptr; }
};

constexpr std::string_view engineNames[] = {"speechTranscriber", "dictationTranscriber"};

}  // namespace

std::shared_ptr<SpeechAnalyzerBackend> SpeechAnalyzerBackend::system() {
  static const auto backend = std::make_shared<NoAnalyzer>();
  return backend;
}

std::string_view SystemSpeechTranscriber::rawValue(Engine engine) { return engineNames[static_cast<size_t>(engine)]; }

std::optional<SystemSpeechTranscriber::Engine> SystemSpeechTranscriber::engineFromRaw(std::string_view raw) {
  for (size_t i = 0; i < std::size(engineNames); ++i)
    if (engineNames[i] == raw) return static_cast<Engine>(i);
  return std::nullopt;
}

std::shared_ptr<SystemSpeechTranscriber> SystemSpeechTranscriber::make(std::shared_ptr<SpeechAnalyzerBackend> b) {
  return std::make_shared<SystemSpeechTranscriber>(std::move(b));
}

SystemSpeechTranscriber::SystemSpeechTranscriber(std::shared_ptr<SpeechAnalyzerBackend> backend)
    : backend_(backend ? std::move(backend) : SpeechAnalyzerBackend::system()) {}

SystemSpeechTranscriber::~SystemSpeechTranscriber() {
  std::shared_ptr<ResultsTask> task;
  {
    std::lock_guard l(lock_);
    task = std::move(resultsTask_);
  }
  if (task) {
    task->cancelled = true;
    if (task->module) task->module->stopResults();
  }
}

std::optional<std::pair<SystemSpeechTranscriber::Engine, std::string>> SystemSpeechTranscriber::engineFor(
    SpeechAnalyzerBackend& backend, const std::string& locale) {
  if (backend.isSpeechTranscriberAvailable())
    if (auto l = backend.supportedLocale(Engine::speechTranscriber, locale))
      return std::make_pair(Engine::speechTranscriber, *l);
  if (auto l = backend.supportedLocale(Engine::dictationTranscriber, locale))
    return std::make_pair(Engine::dictationTranscriber, *l);
  return std::nullopt;
}

bool SystemSpeechTranscriber::assetsInstalled(SpeechAnalyzerBackend& backend, const std::string& locale) {
  auto engine = engineFor(backend, locale);
  if (!engine) return false;
  auto module = backend.makeModule(engine->first, engine->second);
  return module && module->assetsInstalled();
}

void SystemSpeechTranscriber::prepareAssets(SpeechAnalyzerBackend& backend, const std::string& locale) {
  auto engine = engineFor(backend, locale);
  if (!engine) return;
  auto module = backend.makeModule(engine->first, engine->second);
  if (!module || module->assetsInstalled()) return;
  try {
    backend.reserve(engine->second);
  } catch (...) {
  }
  try {
    if (auto request = backend.installationRequest(engine->first, engine->second)) request->downloadAndInstall({});
  } catch (...) {
  }
}

void SystemSpeechTranscriber::ensureAssets(SpeechAnalyzerBackend& backend, Engine engine, const std::string& locale,
                                           const std::function<void(double)>& progress) {
  auto request = backend.installationRequest(engine, locale);
  if (!request) return;
  request->downloadAndInstall(progress ? progress : std::function<void(double)>([](double) {}));
}

void SystemSpeechTranscriber::setOnLive(std::function<void(const LiveTranscript&)> callback) {
  std::lock_guard l(lock_);
  onLive_ = std::move(callback);
}

std::string SystemSpeechTranscriber::currentText() const {
  std::lock_guard l(lock_);
  return LiveTranscript{finalized_, volatile_}.full();
}

void SystemSpeechTranscriber::cancelResults(const std::shared_ptr<ResultsTask>& task, bool clearIfCurrent) {
  task->cancelled = true;
  if (task->module) task->module->stopResults();
  std::lock_guard l(lock_);
  if (clearIfCurrent && resultsTask_ == task) resultsTask_.reset();
}

void SystemSpeechTranscriber::prefetchAssets(Engine engine, const std::string& locale) {
  std::shared_ptr<SpeechAnalyzerBackend> backend = backend_;
  DetachedExecutor::shared().post([backend, engine, locale] {
    try {
      if (auto request = backend->installationRequest(engine, locale)) request->downloadAndInstall({});
    } catch (...) {
    }
  });
}

bool SystemSpeechTranscriber::start(const std::string& locale, const std::vector<std::string>& contextualWords) {
  {
    std::lock_guard l(lock_);
    ended_ = false;
  }
  auto isEnded = [&] {
    std::lock_guard l(lock_);
    return ended_;
  };
  const auto engine = engineFor(*backend_, locale);
  if (!engine) return false;
  if (isEnded()) return false;
  {
    std::lock_guard l(lock_);
    finalized_.clear();
    volatile_.clear();
  }
  auto module = backend_->makeModule(engine->first, engine->second);
  if (!module) return false;

  auto task = std::make_shared<ResultsTask>();
  task->module = module;
  std::weak_ptr<SystemSpeechTranscriber> weak = weak_from_this();
  {
    std::lock_guard l(lock_);
    resultsTask_ = task;
    murvel::WorkerThreads::shared().start([weak, task] {
      try {
        while (!task->cancelled) {
          auto result = task->module->nextResult();
          if (!result) break;
          auto self = weak.lock();
          if (!self || task->cancelled) continue;
          std::function<void(const LiveTranscript&)> onLive;
          LiveTranscript copy;
          {
            std::lock_guard l(self->lock_);
            if (result->isFinal) {
              self->finalized_ = LiveTranscript{self->finalized_, result->text}.full();
              self->volatile_.clear();
            } else {
              self->volatile_ = result->text;
            }
            copy = {self->finalized_, self->volatile_};
            onLive = self->onLive_;
          }
          if (onLive) onLive(copy);
        }
      } catch (...) {
        // A failing results sequence ends the loop silently.
      }
      task->ended.set_value();
    });
  }

  if (!module->assetsInstalled() || isEnded()) {
    cancelResults(task, true);
    if (!isEnded()) prefetchAssets(engine->first, engine->second);
    return false;
  }
  const auto format = module->bestAudioFormat();
  if (!format) {
    cancelResults(task, false);
    throw Failure::noAudioFormat();
  }
  if (!contextualWords.empty()) {
    try {
      module->setContext(contextualWords);
    } catch (...) {
    }
  }
  auto input = EventStream<PcmBufferPtr>::make();
  if (isEnded()) {
    input->finish();
    cancelResults(task, false);
    return false;
  }
  {
    std::lock_guard l(lock_);
    inputContinuation_ = input;
    analyzer_ = module;
    analyzerFormat_ = format;
  }
  module->start(input);
  if (isEnded()) {
    input->finish();
    module->cancelAndFinishNow();
    cancelResults(task, false);
    tearDown();
    return false;
  }
  return true;
}

class SystemSpeechTranscriber::BufferConverter {
public:
  // Nothing when the two formats cannot be converted into each other.
  static std::shared_ptr<BufferConverter> make(const AudioFormat& from, const AudioFormat& to) {
    if (!(from.sampleRate > 0) || !(to.sampleRate > 0) || from.channels == 0 || to.channels == 0) return nullptr;
    auto converter = std::shared_ptr<BufferConverter>(new BufferConverter(from, to));
    // One resampler per output channel: each keeps the filter state of its own channel.
    for (uint32_t c = 0; c < to.channels; ++c) {
      auto resampler = std::make_unique<MonoResampler>(from.sampleRate, to.sampleRate);
      if (!resampler->isValid()) return nullptr;
      converter->resamplers_.push_back(std::move(resampler));
    }
    return converter;
  }

  // Nothing when the buffer cannot be converted; it is then dropped.
  PcmBufferPtr convert(const PcmBuffer& buffer) {
    if (buffer.format() != from_) return nullptr;
    const uint32_t frames = buffer.frameLength();
    const double capacity = std::floor(to_.sampleRate / from_.sampleRate * frames) + 32;
    if (capacity > std::numeric_limits<uint32_t>::max()) return nullptr;
    std::vector<std::vector<float>> in(from_.channels, std::vector<float>(frames));
    for (uint32_t c = 0; c < from_.channels; ++c) {
      if (frames == 0) break;
      if (const float* channel = buffer.floatChannel(c)) {
        std::copy(channel, channel + frames, in[c].begin());
      } else if (const int16_t* data = buffer.int16Data()) {
        for (uint32_t i = 0; i < frames; ++i)
          in[c][i] = static_cast<float>(data[static_cast<size_t>(i) * from_.channels + c]) / 32768.0f;
      } else {
        return nullptr;
      }
    }
    // Equal layouts map channel to channel; any other goes through the mix of all channels.
    if (from_.channels != to_.channels && from_.channels > 1) {
      std::vector<float> mix(frames, 0.0f);
      for (const auto& channel : in)
        for (uint32_t i = 0; i < frames; ++i) mix[i] += channel[i];
      for (float& v : mix) v /= static_cast<float>(from_.channels);
      in.assign(1, std::move(mix));
    }
    std::vector<std::vector<float>> out;
    size_t length = static_cast<size_t>(capacity);
    for (uint32_t c = 0; c < to_.channels; ++c) {
      auto samples = resamplers_[c]->process(in[in.size() == 1 ? 0 : c], static_cast<size_t>(capacity));
      if (!samples) return nullptr;
      length = std::min(length, samples->size());
      out.push_back(std::move(*samples));
    }
    auto converted = std::make_shared<PcmBuffer>(to_, static_cast<uint32_t>(capacity));
    for (uint32_t c = 0; c < to_.channels; ++c) {
      if (float* dst = converted->floatChannel(c)) {
        std::copy(out[c].begin(), out[c].begin() + static_cast<std::ptrdiff_t>(length), dst);
      } else if (int16_t* dst = converted->int16Data()) {
        for (size_t i = 0; i < length; ++i) {
          const float v = std::clamp(out[c][i], -1.0f, 1.0f) * 32767.0f;
          dst[i * to_.channels + c] = static_cast<int16_t>(std::lround(v));
        }
      }
    }
    converted->setFrameLength(static_cast<uint32_t>(length));
    return converted;
  }

private:
  BufferConverter(AudioFormat from, AudioFormat to) : from_(from), to_(to) {}
  AudioFormat from_;
  AudioFormat to_;
  std::vector<std::unique_ptr<MonoResampler>> resamplers_;
};

void SystemSpeechTranscriber::feed(const PcmBufferPtr& buffer) {
  if (!buffer) return;
  std::shared_ptr<EventStream<PcmBufferPtr>> input;
  std::shared_ptr<BufferConverter> converter;
  {
    std::lock_guard l(lock_);
    if (!analyzerFormat_ || !inputContinuation_) return;
    if (!converterInput_ || *converterInput_ != buffer->format()) {
      converterInput_ = buffer->format();
      converter_ =
          buffer->format() == *analyzerFormat_ ? nullptr : BufferConverter::make(buffer->format(), *analyzerFormat_);
    }
    converter = converter_;
    input = inputContinuation_;
  }
  // Without a converter (same format, or none can be made) the buffer goes on as it is.
  PcmBufferPtr delivered = converter ? converter->convert(*buffer) : buffer;
  if (!delivered) return;
  input->yield(delivered);
}

std::string SystemSpeechTranscriber::finish() {
  std::shared_ptr<EventStream<PcmBufferPtr>> input;
  std::shared_ptr<SpeechAnalyzerBackend::Module> analyzer;
  std::shared_ptr<ResultsTask> task;
  {
    std::lock_guard l(lock_);
    ended_ = true;
    input = inputContinuation_;
    analyzer = analyzer_;
    task = resultsTask_;
  }
  if (input) input->finish();
  if (analyzer) {
    try {
      analyzer->finalizeAndFinishThroughEndOfInput();
    } catch (...) {
    }
  }
  // A cancelled loop is not waited for: its module may never answer again.
  if (task && !task->cancelled) task->endedFuture.wait();
  std::string text;
  {
    std::lock_guard l(lock_);
    text = LiveTranscript{finalized_, volatile_}.full();
  }
  tearDown();
  return text;
}

void SystemSpeechTranscriber::cancel() {
  std::shared_ptr<EventStream<PcmBufferPtr>> input;
  std::shared_ptr<SpeechAnalyzerBackend::Module> analyzer;
  std::shared_ptr<ResultsTask> task;
  {
    std::lock_guard l(lock_);
    ended_ = true;
    input = inputContinuation_;
    analyzer = analyzer_;
    task = resultsTask_;
  }
  if (input) input->finish();
  if (analyzer) analyzer->cancelAndFinishNow();
  if (task) cancelResults(task, false);
  tearDown();
}

void SystemSpeechTranscriber::tearDown() {
  std::lock_guard l(lock_);
  analyzer_.reset();
  converter_.reset();
  converterInput_.reset();
  inputContinuation_.reset();
  resultsTask_.reset();
}

}  // namespace quorvin
