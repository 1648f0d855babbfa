// The kit's dictation engine: live text from a live recogniser while the microphone
// records, the final text from the Parakeet engine over every recorded sample.
//
// Two ways to start: dictation mode (start with a pause switch) opens the microphone and
// the live recognition together; keyboard mode (beginCapture, then startRecognition)
// opens the microphone at once and holds the buffers that arrive while the live
// recogniser starts, to replay them to it.
//
// Every dictation has its own owner identifier; every deferred step (source callbacks,
// the background live start, the switch-on chain) carries it and changes nothing once a
// newer dictation has started. `bufferLock_` is held only for short field updates: never
// across a call of the source's start or stop, a recogniser call, PauseSwitch::set or a
// diagnostics line. Time limits never cancel the work they give up on.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "kit/core/transcription/transcriber.h"
#include "kit/speech/audio_source.h"
#include "kit/speech/live_recognizer.h"

namespace quorvin {

class ParakeetEngine;

class QuorvinTranscriberFailure : public std::exception {
public:
  enum class Kind { noRecognizer };
  static QuorvinTranscriberFailure noRecognizer() { return {}; }
  Kind kind() const { return Kind::noRecognizer; }
  const char* what() const noexcept override { return "neither live text nor the final writer is available"; }
  bool operator==(const QuorvinTranscriberFailure&) const = default;
};

// The time limits of a dictation; tests shorten them.
struct QuorvinTranscriberLimits {
  using Duration = std::chrono::nanoseconds;
  static constexpr Duration finalWriterLimit = std::chrono::seconds(8);
  Duration liveStart = std::chrono::seconds(4);
  Duration liveFinish = std::chrono::seconds(2);
  Duration liveCancel = std::chrono::seconds(2);
  Duration finalPassFloor = std::chrono::seconds(20);
  Duration afterFinal = std::chrono::milliseconds(25);
  Duration finalWriterWait = finalWriterLimit;
};

class QuorvinTranscriber final : public Transcriber, public std::enable_shared_from_this<QuorvinTranscriber> {
public:
  using Failure = QuorvinTranscriberFailure;
  using MakeLive = std::function<std::shared_ptr<LiveRecognizer>()>;
  using WriteFinal = std::function<std::optional<std::string>(const std::vector<float>& samples,
                                                              const std::string& languageCode)>;
  using FinalWriterReady = std::function<bool()>;
  using EngineReady = std::function<bool()>;
  using Duration = std::chrono::nanoseconds;

  static constexpr Duration finalWriterLimit = QuorvinTranscriberLimits::finalWriterLimit;
  using Limits = QuorvinTranscriberLimits;

  // On the Parakeet engine: its status chooses the start path, and unless given, it is the
  // final writer and its readiness check. The transcriber and every piece of work it hands
  // to a time limit share the engine, so a final pass given up on never outlives it.
  static std::shared_ptr<QuorvinTranscriber> make(std::shared_ptr<ParakeetEngine> parakeet,
                                                  std::shared_ptr<AudioSource> source, MakeLive makeLive,
                                                  WriteFinal writeFinal = {}, FinalWriterReady finalWriterReady = {},
                                                  Limits limits = {});
  // With the system's live recogniser and both defaults.
  static std::shared_ptr<QuorvinTranscriber> make(std::shared_ptr<ParakeetEngine> parakeet,
                                                  std::shared_ptr<AudioSource> source);
  // With a readiness test of the engine in place of the engine itself.
  static std::shared_ptr<QuorvinTranscriber> make(EngineReady engineReady, std::shared_ptr<AudioSource> source,
                                                  MakeLive makeLive, WriteFinal writeFinal,
                                                  FinalWriterReady finalWriterReady, Limits limits = {});

  TranscriptionStream start(const std::string& locale, const std::vector<std::string>& contextualWords) override;
  TranscriptionStream start(const std::string& locale, const std::vector<std::string>& contextualWords,
                            std::shared_ptr<PauseSwitch> pause) override;
  std::string finish() override;
  void cancel() override;
  void halt() override;
  void onFirstAudio(std::function<void()> callback) override;
  void resume() override;
  void arm() override;
  void disarm() override;
  TranscriptionStream beginCapture() override;
  TranscriptionStream startRecognition(const std::string& locale,
                                       const std::vector<std::string>& contextualWords) override;
  // Sets the current dictation's switch to paused.
  void pause();

  // The live recogniser the next dictation uses.
  std::shared_ptr<LiveRecognizer> currentRecognizer();

private:
  // Only make() constructs: the deferred steps reach the transcriber through shared_from_this.
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

public:
  QuorvinTranscriber(MadeByMake, EngineReady engineReady, std::shared_ptr<AudioSource> source, MakeLive makeLive,
                     WriteFinal writeFinal, FinalWriterReady finalWriterReady, Limits limits);

private:
  struct ConditionResult {
    bool value = false;
  };

  bool resetForDictation(const murvel::Uuid& owner, const TranscriptionStream& stream,
                         const std::shared_ptr<PauseSwitch>& pause, bool capturesFirst);
  void clearHold();
  std::shared_ptr<LiveRecognizer> armLiveText(const TranscriptionStream& stream, const std::shared_ptr<PauseSwitch>& pause);
  bool endedLocked() const { return halted_ || stopRequested_; }
  void installCallbacksLocked(const TranscriptionStream& stream, const std::shared_ptr<PauseSwitch>& pause,
                              const std::shared_ptr<LiveRecognizer>& recognizer);
  bool liveStart(const std::shared_ptr<LiveRecognizer>& recognizer, const std::string& locale,
                 const std::vector<std::string>& contextualWords);
  void backgroundLiveStart(const std::shared_ptr<LiveRecognizer>& recognizer, const std::string& locale,
                           const std::vector<std::string>& contextualWords, const murvel::Uuid& owner);
  void pauseChanged(const murvel::Uuid& owner);
  void switchOnSoonLocked(const murvel::Uuid& owner);
  void switchOn(const murvel::Uuid& owner);
  std::vector<float> stopCapture();
  void abandon(const std::shared_ptr<LiveRecognizer>& recognizer);
  void stopLive(const std::shared_ptr<LiveRecognizer>& recognizer);
  bool waitForFinalWriter();
  std::optional<std::string> fallback(bool writerReady, const std::string& liveText, const std::vector<float>& samples);

  const std::shared_ptr<AudioSource> capture_;
  const MakeLive makeLive_;
  const EngineReady engineReady_;
  const WriteFinal writeFinal_;
  const FinalWriterReady finalWriterReady_;
  const Limits limits_;

  std::mutex bufferLock_;  // every field below
  std::shared_ptr<LiveRecognizer> recognizer_;
  bool liveAvailable_ = false;
  bool appleStarting_ = false;
  std::vector<PcmBufferPtr> pending_;
  bool halted_ = false;
  bool stopRequested_ = false;
  bool capturing_ = false;
  murvel::Uuid owner_ = murvel::Uuid::random();
  bool armed_ = false;
  std::optional<std::vector<float>> heldSamples_;
  bool paused_ = false;
  std::shared_ptr<PauseSwitch> pauseSwitch_ = std::make_shared<PauseSwitch>();
  bool sourceReady_ = false;
  bool resuming_ = false;
  std::shared_future<void> resumeChain_;
  std::vector<float> earlier_;
  std::function<void()> firstAudio_;
  std::string languageCode_ = "de-DE";
  TranscriptionStream continuation_;
  bool capturesFirst_ = false;
};

}  // namespace quorvin
