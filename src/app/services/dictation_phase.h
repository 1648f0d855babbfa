// The phase of the dictation, as the HUD, the menu bar and the sidebar show it.
#pragma once

#include <string>
#include <string_view>

namespace murvel {

struct DictationPhase {
  enum class Kind { idle, recording, transcribing, refining, done, learnSuggestion, error };

  Kind kind = Kind::idle;
  bool handsFree = false;           // recording
  bool withoutSpeechModel = false;  // recording: no speech model, the audio is only kept
  std::string engineName;   // refining
  std::string preview;      // done
  int totalMs = 0;          // done
  bool pasted = false;      // done
  bool copied = false;      // done: not pasted, but on the clipboard for the user to paste
  std::string targetAppID;  // done: the application the text was for; empty when unknown
  std::string spoken;       // learnSuggestion
  std::string written;      // learnSuggestion
  std::string message;      // error

  static DictationPhase idle() { return {}; }
  static DictationPhase recording(bool handsFree, bool withoutSpeechModel = false) {
    DictationPhase p;
    p.kind = Kind::recording;
    p.handsFree = handsFree;
    p.withoutSpeechModel = withoutSpeechModel;
    return p;
  }
  static DictationPhase transcribing() {
    DictationPhase p;
    p.kind = Kind::transcribing;
    return p;
  }
  static DictationPhase refining(std::string engineName) {
    DictationPhase p;
    p.kind = Kind::refining;
    p.engineName = std::move(engineName);
    return p;
  }
  static DictationPhase done(std::string preview, int totalMs, bool pasted) {
    DictationPhase p;
    p.kind = Kind::done;
    p.preview = std::move(preview);
    p.totalMs = totalMs;
    p.pasted = pasted;
    p.copied = !pasted;
    return p;
  }
  // Done, but neither pasted nor on the clipboard: the text is only in the history.
  static DictationPhase doneInHistoryOnly(std::string preview, int totalMs) {
    DictationPhase p = done(std::move(preview), totalMs, false);
    p.copied = false;
    return p;
  }
  static DictationPhase learnSuggestion(std::string spoken, std::string written) {
    DictationPhase p;
    p.kind = Kind::learnSuggestion;
    p.spoken = std::move(spoken);
    p.written = std::move(written);
    return p;
  }
  static DictationPhase error(std::string message) {
    DictationPhase p;
    p.kind = Kind::error;
    p.message = std::move(message);
    return p;
  }

  // Recording, transcribing or refining: no new dictation or meeting may start.
  bool isBusy() const { return kind == Kind::recording || kind == Kind::transcribing || kind == Kind::refining; }
  bool isRecording() const { return kind == Kind::recording; }
  // "idle", "recording", ... (the names the views switch on).
  std::string_view name() const;

  bool operator==(const DictationPhase&) const = default;
};

}  // namespace murvel
