// The dictation as a feature: from the hotkey to the pasted text and the history record
// (start, live sentence insertion, the stop pipeline), the meter and the target it shows,
// the work on a dictation after the fact (its audio recognised again, its text rewritten
// by an instruction) and the offer to learn a word the user corrected.
//
// The phase is not its own: the HUD, the tray and the sidebar show one phase that other
// features set too (a refused meeting, the session notice), so the root decides it and
// the dictation goes through its links. Main thread only. Long work is awaited as
// coroutines that resume on the main thread and check through a QPointer that the
// feature still exists. Each group lives in its own source file: dictation_state.cpp
// (properties, learned word), dictation_start.cpp, live_insertion.cpp, stop_pipeline.cpp
// and dictation_reprocess.cpp.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/dictation_phase.h"
#include "app/services/hotkey_action.h"
#include "app/state/dictation_run.h"
#include "app/state/feature_context.h"
#include "base/uuid.h"

namespace murvel {

// What the dictation needs of what spans the features; the root sets every one.
struct DictationLinks {
  std::function<const DictationPhase&()> phase;
  std::function<void(DictationPhase)> setPhase;
  std::function<void()> showHud;
  std::function<void()> hideHud;
  std::function<void(double seconds)> scheduleAutoHide;
  // A starting dictation takes the HUD: no timed hide pending, no demonstration pinned.
  std::function<void()> claimHud;
  // A meeting records through the same microphone recorder.
  std::function<bool()> meetingRecording;
};

class DictationState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes its dictation")
  Q_PROPERTY(QList<qreal> spectrumBars READ spectrumBarsForView NOTIFY spectrumBarsChanged)
  Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
  Q_PROPERTY(double recordingElapsed READ recordingElapsed NOTIFY recordingElapsedChanged)
  Q_PROPERTY(QString activeAppName READ activeAppNameText NOTIFY activeAppNameChanged)
  Q_PROPERTY(QString activeModeName READ activeModeNameText NOTIFY activeModeNameChanged)
  Q_PROPERTY(bool activeIsCommandMode READ activeIsCommandMode NOTIFY activeIsCommandModeChanged)
  Q_PROPERTY(QString restylingRecordID READ restylingRecordIDText NOTIFY restylingRecordIDChanged)
  Q_PROPERTY(QString pendingLearnedSpoken READ pendingLearnedSpoken NOTIFY pendingLearnedWordChanged)
  Q_PROPERTY(QString pendingLearnedWritten READ pendingLearnedWritten NOTIFY pendingLearnedWordChanged)
  Q_PROPERTY(bool hasPendingLearnedWord READ hasPendingLearnedWord NOTIFY pendingLearnedWordChanged)

public:
  using Phase = DictationPhase;
  using LearnedWord = std::pair<std::string, std::string>;  // (spoken, written)

  static constexpr std::chrono::milliseconds kLiveTick{250};
  static constexpr std::chrono::milliseconds kStopSettle{160};
  static constexpr size_t kBarCount = 28;
  static constexpr float kRestingBar = 0.08f;
  // The microphone counts as allowed while the sound server answers: a refusal means
  // that there is none to record from.
  static constexpr const char* kSoundServerUnreachable =
      "Der Audiodienst (PulseAudio oder PipeWire) ist nicht erreichbar";
  static constexpr const char* kNoSpeech = "Keine Sprache erkannt";
  static constexpr const char* kNoResult = "Kein Ergebnis erzeugt";
  // A dictation without a speech model: kept in the history with its audio.
  static constexpr const char* kSpeechModelMissingKept = "Kein Sprachmodell – Aufnahme im Verlauf gesichert";

  explicit DictationState(FeatureContext context, QObject* parent = nullptr);
  ~DictationState() override;
  void setLinks(DictationLinks links) { links_ = std::move(links); }

  // ---- Running a dictation
  Q_INVOKABLE void startDictation(bool handsFree);
  Q_INVOKABLE void cancelDictation();
  Q_INVOKABLE void stopAndProcessDictation();
  // Sidebar, tray and toggle shortcut: stop a recording, leave a busy one alone, else start
  // hands-free.
  Q_INVOKABLE void toggleDictation();
  void handleHotkeyAction(HotkeyAction action);
  // The meter feed: safe to call from any thread.
  void receiveSpectrum(std::vector<float> bars, float level, double elapsed);

  // ---- What the meter and the HUD's context show
  const std::vector<float>& spectrumBars() const { return spectrumBars_; }
  QList<qreal> spectrumBarsForView() const;
  double audioLevel() const { return audioLevel_; }
  double recordingElapsed() const { return recordingElapsed_; }
  const std::optional<std::string>& activeAppName() const { return activeAppName_; }
  QString activeAppNameText() const;
  const std::string& activeModeName() const { return activeModeName_; }
  QString activeModeNameText() const { return QString::fromStdString(activeModeName_); }
  bool activeIsCommandMode() const { return activeIsCommandMode_; }
  // The demonstration and the screenshots show a context of their own.
  void presentContext(bool commandMode, std::optional<std::string> appName, std::string modeName);
  void presentDemoMeter();

  // ---- How the running dictation stands
  bool didMuteOutputForRecording() const { return mutedOutputSink_.has_value(); }
  const std::optional<ActiveAppSnapshot>& capturedSnapshot() const { return capturedSnapshot_; }
  bool isLiveLoopRunning() const { return livePreviewTask_ && !livePreviewTask_->isFinished(); }
  const std::vector<std::string>& committedSentenceChunks() const { return committedSentenceChunks_; }

  // ---- After the fact
  // Recognises the record's archived audio again with the current settings and its mode.
  void reprocessDictation(const Uuid& id);
  // Rewrites the record's text by `instruction`; `label` names the result in the history.
  void restyleHistoryRecord(const Uuid& id, const std::string& instruction, const std::string& label);
  // The record a re-process or restyle is working on.
  const std::optional<Uuid>& restylingRecordID() const { return restylingRecordID_; }
  QString restylingRecordIDText() const;

  // ---- The learned-word offer
  void offerLearnedWord(std::string spoken, std::string written);
  Q_INVOKABLE void dismissLearnedWord();
  // Drops the offer without closing it: the history card takes the pair itself.
  void clearPendingLearnedWord() { setPendingLearnedWord(std::nullopt); }
  Q_INVOKABLE void acceptHUDLearnedWord();
  const std::optional<LearnedWord>& pendingLearnedWord() const { return pendingLearnedWord_; }
  QString pendingLearnedSpoken() const;
  QString pendingLearnedWritten() const;
  bool hasPendingLearnedWord() const { return pendingLearnedWord_.has_value(); }

signals:
  void spectrumBarsChanged();
  void audioLevelChanged();
  void recordingElapsedChanged();
  void activeAppNameChanged();
  void activeModeNameChanged();
  void activeIsCommandModeChanged();
  void restylingRecordIDChanged();
  void pendingLearnedWordChanged();
  // The offer taken from the HUD: the pair goes into the dictionary.
  void learnedWordAccepted(const std::string& spoken, const std::string& written);
  // The offer was answered (taken or dismissed): a HUD that still shows it goes.
  void learnedWordOfferClosed();

private:
  using LiveValues = dictation::LiveValues;
  using LiveSentences = dictation::LiveSentences;
  using StoppedDictation = dictation::StoppedDictation;
  using StopText = dictation::StopText;

  MurvelWorkspaceData& workspace() { return context_.workspace->mutableData(); }
  const MurvelWorkspaceData& workspace() const { return context_.workspace->data(); }
  DictationServices& services() const { return *context_.services; }
  const Phase& phase() const { return links_.phase(); }
  // The values one dictation fixes, from what it captured at its start.
  LiveValues liveValues() const;

  // Setters that notify only on change.
  void setSpectrumBars(std::vector<float> bars);
  void setAudioLevel(double level);
  void setRecordingElapsed(double seconds);
  void setActiveAppName(std::optional<std::string> name);
  void setActiveModeName(std::string name);
  void setActiveIsCommandMode(bool value);
  void setRestylingRecordID(std::optional<Uuid> id);
  void setPendingLearnedWord(std::optional<LearnedWord> word);

  // Starting (dictation_start.cpp).
  void startDictationAttempt(bool handsFree, bool mayAskForMicrophone);
  QCoro::Task<> askForMicrophoneThenStart(bool handsFree);
  // A stop or cancel while the microphone is being asked for: the start does not follow.
  void withdrawMicrophoneStart();
  void unmuteIfMuted();
  void onCorrectionCandidate(std::string spoken, std::string written);

  // Live insertion (live_insertion.cpp).
  void startSentencePauseStreamingLoop();
  bool isStillInLiveStreamTargetApp();
  QCoro::Task<> liveLoop(StateTaskHandle task, LiveValues values);
  QCoro::Task<> commitSentence(StateTaskHandle task, LiveValues values, std::vector<float> gated,
                               std::vector<float> keep, std::optional<std::string> context);

  // The stop pipeline's steps (stop_pipeline.cpp). Each step that ends the dictation
  // itself answers so (true, or none), and the pipeline goes no further.
  QCoro::Task<> runPipeline(LiveValues values);
  // None when the state went away meanwhile.
  QCoro::Task<std::optional<StoppedDictation>> finishRecording();
  StoppedDictation takeStoppedDictation(std::vector<float> rest, double duration);
  bool endIfTooShort(const LiveValues& values, const StoppedDictation& stopped, const MurvelSettings& settings);
  // Empty text where there is no speech to recognise; none when recognition failed or the
  // state went away.
  QCoro::Task<std::optional<SpeechServices::SpeechResult>> recogniseRest(const LiveValues& values,
                                                                         StoppedDictation& stopped,
                                                                         const MurvelSettings& settings);
  bool endIfNoSpeech(const LiveValues& values, const StoppedDictation& stopped,
                     const SpeechServices::SpeechResult& speech, const MurvelSettings& settings);
  // Inserts the refined text after the live sentences, records and shows it.
  void insertStopText(const LiveValues& values, const StoppedDictation& stopped,
                      const SpeechServices::SpeechResult& speech, const llmcore::RefinementResult& refined,
                      const MurvelSettings& settings);
  // Ends a dictation that produced no further text: the live sentences are recorded, or
  // the saved clipboard of a live stream that inserted nothing is dropped.
  void keepForLaterRecognition(const LiveValues& values, const StoppedDictation& stopped, bool restoreClipboard);
  void endWithoutFurtherText(const LiveValues& values, const StoppedDictation& stopped, bool restoreClipboard,
                             std::int64_t asrMs);
  llmcore::RefineRequest refineRequest(const LiveValues& values, const LiveSentences& live, std::string transcript,
                                       const MurvelSettings& settings) const;
  // The history record of a stopped dictation: its live sentences, then the text the stop
  // added, if it added one.
  DictationRecord dictationRecord(const LiveValues& values, const StoppedDictation& stopped, std::int64_t asrMs,
                                  const StopText* added) const;
  void insertRecord(DictationRecord record);
  void archiveAndInsert(DictationRecord record, const std::vector<float>& audio, AudioRetentionPolicy retention);
  void showInsertedResult(const LiveValues& values, const llmcore::RefinementResult& refined, std::int64_t asrMs,
                          InsertionOutcome outcome, const MurvelSettings& settings);

  // After the fact (dictation_reprocess.cpp).
  void recordEdited();
  QCoro::Task<> runReprocess(Uuid id, std::vector<float> samples, std::string modeID,
                             std::optional<std::string> appName);
  QCoro::Task<> runRestyle(Uuid id, std::string instruction, std::string label, std::string source,
                           std::optional<std::string> appName);

  FeatureContext context_;
  DictationLinks links_;

  std::vector<float> spectrumBars_;
  double audioLevel_ = 0;
  double recordingElapsed_ = 0;
  std::optional<std::string> activeAppName_;
  std::string activeModeName_;
  bool activeIsCommandMode_ = false;

  // One number per dictation: a live commit of an earlier dictation never touches a later
  // one.
  std::uint64_t serial_ = 0;
  std::optional<ActiveAppSnapshot> capturedSnapshot_;
  std::optional<std::string> mutedOutputSink_;
  enum class MicrophoneStart { wanted, withdrawn };
  std::optional<MicrophoneStart> microphoneStart_;  // a start waits for the microphone's answer

  std::optional<std::string> liveStreamTargetBundleID_;
  bool liveStreamBegun_ = false;
  StateTaskHandle livePreviewTask_;
  StateTaskHandle inFlightSentenceCommit_;
  std::vector<std::string> committedSentenceChunks_;
  std::vector<std::string> committedRawChunks_;
  // Gated audio of live sentences that were not inserted (the target went to the back,
  // the paste fell back to the clipboard, recognition failed): it goes to the next
  // sentence or to the stop, so no spoken word is lost. It passed the voice gate once and
  // is not judged again.
  std::vector<float> uncommittedLiveAudio_;
  // Every sample drained during this dictation, so the archive holds the whole recording.
  std::vector<float> drainedAudio_;

  std::optional<Uuid> restylingRecordID_;
  std::optional<LearnedWord> pendingLearnedWord_;
};

}  // namespace murvel
