#include "kit/speech/system_speech_transcriber.h"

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

void SystemSpeechTranscriber::feed(const PcmBufferPtr& buffer) {
  if (!buffer) return;
  std::shared_ptr<EventStream<PcmBufferPtr>> input;
  std::shared_ptr<MonoResampler> converter;
  AudioFormat target;
  {
    std::lock_guard l(lock_);
    if (!analyzerFormat_ || !inputContinuation_) return;
    target = *analyzerFormat_;
    if (!converterInput_ || *converterInput_ != buffer->format()) {
      converterInput_ = buffer->format();
      if (buffer->format() == target) {
        converter_.reset();
      } else {
        auto made = std::make_shared<MonoResampler>(buffer->format().sampleRate, target.sampleRate);
        converter_ = made->isValid() && target.sample == AudioFormat::Sample::float32 ? made : nullptr;
      }
    }
    converter = converter_;
    input = inputContinuation_;
  }
  PcmBufferPtr delivered = buffer;
  if (buffer->format() != target) {
    const float* channel = buffer->floatChannel(0);
    if (!converter || !channel || !(buffer->format().sampleRate > 0)) return;
    const double capacity = std::floor(target.sampleRate / buffer->format().sampleRate * buffer->frameLength()) + 32;
    if (capacity > std::numeric_limits<uint32_t>::max()) return;
    auto out = converter->process(std::span<const float>(channel, buffer->frameLength()), static_cast<size_t>(capacity));
    if (!out) return;
    auto converted = std::make_shared<PcmBuffer>(target, static_cast<uint32_t>(capacity));
    for (uint32_t c = 0; c < target.channels; ++c)
      if (float* dst = converted->floatChannel(c)) std::copy(out->begin(), out->end(), dst);
    converted->setFrameLength(static_cast<uint32_t>(out->size()));
    delivered = converted;
  }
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
