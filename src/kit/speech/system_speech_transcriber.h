// The live recogniser on the system's speech analyser: picks the analyser module for a
// locale, fetches missing speech assets in the background, passes contextual words,
// converts captured buffers to the analyser's format and collects final and changing
// results into a LiveTranscript. When the system serves no analyser for the locale,
// start() answers false and the final text comes from the Parakeet engine alone.
//
// The analyser itself sits behind SpeechAnalyzerBackend; this system has none, so the
// default backend serves no locale.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/transcription/event_stream.h"
#include "kit/speech/audio_capture.h"
#include "kit/speech/live_recognizer.h"

namespace quorvin {

class SpeechAnalyzerBackend {
public:
  enum class Engine { speechTranscriber, dictationTranscriber };

  struct Result {
    std::string text;
    bool isFinal = false;
  };

  // A download of missing speech assets.
  class Installation {
  public:
    virtual ~Installation() = default;
    virtual void downloadAndInstall(const std::function<void(double fraction)>& progress) = 0;  // can throw
  };

  // One analyser module for one locale; its results come from the moment it is made.
  class Module {
  public:
    virtual ~Module() = default;
    virtual bool assetsInstalled() = 0;
    // Nothing when the module accepts no audio format.
    virtual std::optional<AudioFormat> bestAudioFormat() = 0;
    virtual void setContext(const std::vector<std::string>& contextualStrings) = 0;  // can throw
    virtual void start(std::shared_ptr<EventStream<PcmBufferPtr>> input) = 0;        // can throw
    // The next result; nothing once the results end. Blocks; can throw.
    virtual std::optional<Result> nextResult() = 0;
    virtual void finalizeAndFinishThroughEndOfInput() = 0;  // can throw
    virtual void cancelAndFinishNow() = 0;
    // Ends nextResult() without finishing the analysis.
    virtual void stopResults() = 0;
  };

  virtual ~SpeechAnalyzerBackend() = default;
  virtual bool isSpeechTranscriberAvailable() = 0;
  virtual std::optional<std::string> supportedLocale(Engine engine, const std::string& locale) = 0;
  virtual std::shared_ptr<Module> makeModule(Engine engine, const std::string& locale) = 0;
  virtual void reserve(const std::string& locale) = 0;  // can throw
  // Nothing when nothing needs installing; can throw.
  virtual std::shared_ptr<Installation> installationRequest(Engine engine, const std::string& locale) = 0;

  // This system's backend: no analyser, no locale served.
  static std::shared_ptr<SpeechAnalyzerBackend> system();
};

class SystemSpeechTranscriber final : public LiveRecognizer,
                                      public std::enable_shared_from_this<SystemSpeechTranscriber> {
public:
  using Engine = SpeechAnalyzerBackend::Engine;
  using Failure = SystemSpeechFailure;

  static std::shared_ptr<SystemSpeechTranscriber> make(
      std::shared_ptr<SpeechAnalyzerBackend> backend = SpeechAnalyzerBackend::system());
  explicit SystemSpeechTranscriber(std::shared_ptr<SpeechAnalyzerBackend> backend);
  ~SystemSpeechTranscriber() override;

  static std::string_view rawValue(Engine engine);
  static std::optional<Engine> engineFromRaw(std::string_view raw);

  void setOnLive(std::function<void(const LiveTranscript&)> callback) override;
  std::string currentText() const override;
  bool start(const std::string& locale, const std::vector<std::string>& contextualWords) override;
  void feed(const PcmBufferPtr& buffer) override;
  std::string finish() override;
  void cancel() override;

  static std::optional<std::pair<Engine, std::string>> engineFor(SpeechAnalyzerBackend& backend,
                                                                 const std::string& locale);
  static bool assetsInstalled(SpeechAnalyzerBackend& backend, const std::string& locale);
  static void prepareAssets(SpeechAnalyzerBackend& backend, const std::string& locale);
  // Installs what the module for `engine` and `locale` needs, reporting progress from 0 to
  // 1; the backend's failures pass through.
  static void ensureAssets(SpeechAnalyzerBackend& backend, Engine engine, const std::string& locale,
                           const std::function<void(double)>& progress);

private:
  // The loop that reads the module's results runs on a worker of the shared set, so that
  // a loop still blocked in a cancelled module is waited for, boundedly, at shutdown.
  struct ResultsTask {
    std::shared_ptr<SpeechAnalyzerBackend::Module> module;
    std::atomic<bool> cancelled{false};
    std::promise<void> ended;
    std::shared_future<void> endedFuture = ended.get_future().share();
  };

  // From one captured format to the analyser's: the channels mixed down or spread, the
  // rate changed, the samples written as the analyser takes them.
  class BufferConverter;

  void cancelResults(const std::shared_ptr<ResultsTask>& task, bool clearIfCurrent);
  void prefetchAssets(Engine engine, const std::string& locale);
  void tearDown();

  const std::shared_ptr<SpeechAnalyzerBackend> backend_;
  mutable std::mutex lock_;  // every field below
  std::shared_ptr<SpeechAnalyzerBackend::Module> analyzer_;
  std::shared_ptr<EventStream<PcmBufferPtr>> inputContinuation_;
  std::shared_ptr<ResultsTask> resultsTask_;
  std::shared_ptr<BufferConverter> converter_;
  std::optional<AudioFormat> converterInput_;  // the format converter_ was made for
  std::optional<AudioFormat> analyzerFormat_;
  std::string finalized_;
  std::string volatile_;
  bool ended_ = false;
  std::function<void(const LiveTranscript&)> onLive_;
};

}  // namespace quorvin
