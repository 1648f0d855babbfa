// Working on a dictation after the fact: recognise its archived audio again with the
// current settings, or rewrite its text by an instruction.
#include <algorithm>

#include "app/state/murvel_app_state.h"

namespace murvel {

namespace {

// The pointer leads into the history vector and holds only until that vector changes, so the
// coroutines below search by id again after their waits.
DictationRecord* findRecord(MurvelWorkspaceData& workspace, const Uuid& id) {
  auto it = std::find_if(workspace.history.begin(), workspace.history.end(),
                         [&](const DictationRecord& r) { return r.id == id; });
  return it == workspace.history.end() ? nullptr : &*it;
}

}  // namespace

// A record without archived audio, or audio that fails to load, returns before the restyling mark
// is set, so no mark is left behind.
void MurvelAppState::reprocessDictation(const Uuid& id) {
  DictationRecord* record = findRecord(workspace_, id);
  if (!record || !record->audioFileName) return;
  std::vector<float> samples;
  try {
    samples = audioArchive_.loadPCM16kMono(*record->audioFileName);
  } catch (const std::exception&) {
    return;
  }
  // Set before the coroutine starts, because a QCoro task runs at once up to its first suspension
  // and may already clear the mark on a quick end.
  setRestylingRecordID(id);
  auto running = runReprocess(id, std::move(samples), record->modeID, record->appName);
  (void)running;
}

// The arguments are taken by value, so the coroutine's frame owns them; references into the record
// could dangle during the waits.
QCoro::Task<> MurvelAppState::runReprocess(Uuid id, std::vector<float> samples, std::string modeID,
                                           std::optional<std::string> appName) {
  QPointer<MurvelAppState> self(this);
  SpeechServices::SpeechResult speech;
  // The catch block only notes the failure, since clearing the mark touches this object and must
  // wait for the check of self.
  bool failed = false;
  try {
    auto transcription =
        services_.speech->transcribe(std::move(samples), std::string(isoCode(workspace_.settings.language)));
    speech = co_await transcription;
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    setRestylingRecordID(std::nullopt);
    co_return;
  }
  auto mode = std::find_if(workspace_.modes.begin(), workspace_.modes.end(),
                           [&](const MurvelMode& m) { return m.id == modeID; });
  llmcore::RefineRequest request;
  request.rawTranscript = speech.text;
  // A mode deleted since the dictation falls back to the first built-in one.
  request.mode = mode != workspace_.modes.end() ? *mode : MurvelMode::builtInModes().front();
  request.appName = std::move(appName);
  request.settings = workspace_.settings;
  request.dictionary = workspace_.dictionary;
  request.snippets = workspace_.snippets;
  llmcore::RefinementResult refined = co_await refineOrNothing(std::move(request));
  if (!self) co_return;
  DictationRecord* record = findRecord(workspace_, id);
  // The record may have been removed during the waits, and an empty text is what a failed
  // refinement answers. In both cases nothing is written, so an existing record keeps its old
  // texts and timings together.
  if (record && !refined.text.empty()) {
    record->rawText = speech.text;
    record->finalText = refined.text;
    record->asrMs = speech.ms;
    record->llmMs = refined.llmMs;
    saveWorkspace();
    workspaceEdited();
  }
  setRestylingRecordID(std::nullopt);
}

void MurvelAppState::restyleHistoryRecord(const Uuid& id, const std::string& instruction, const std::string& label) {
  DictationRecord* record = findRecord(workspace_, id);
  if (!record) return;
  setRestylingRecordID(id);
  auto running = runRestyle(id, instruction, label, record->finalText, record->appName);
  (void)running;
}

// The instruction travels as the transcript and the record's text as the selection: for "make it
// shorter", rawTranscript holds those words and selectedText the text to shorten.
QCoro::Task<> MurvelAppState::runRestyle(Uuid id, std::string instruction, std::string label, std::string source,
                                         std::optional<std::string> appName) {
  QPointer<MurvelAppState> self(this);
  llmcore::RefineRequest request;
  request.rawTranscript = std::move(instruction);
  request.selectedText = std::move(source);
  auto standard = std::find_if(workspace_.modes.begin(), workspace_.modes.end(),
                               [](const MurvelMode& m) { return m.id == MurvelMode::standardID; });
  request.mode = standard != workspace_.modes.end() ? *standard : MurvelMode::builtInModes().front();
  request.appName = std::move(appName);
  request.settings = workspace_.settings;
  // Switched on in the request's own copy of the settings; the user's choice in the workspace
  // stays as it is.
  request.settings.enableCommandMode = true;
  request.dictionary = workspace_.dictionary;
  llmcore::RefinementResult refined = co_await refineOrNothing(std::move(request));
  if (!self) co_return;
  DictationRecord* record = findRecord(workspace_, id);
  if (record && !refined.text.empty()) {
    // Only the final text is replaced and rawText keeps the recognised words. The next restyle
    // starts from this result, as its source is finalText.
    record->finalText = refined.text;
    record->modeName = label;
    saveWorkspace();
    workspaceEdited();
    services_.output->setClipboardText(refined.text);
  }
  // Reached with or without a usable answer, so the mark is also cleared after a failed request.
  setRestylingRecordID(std::nullopt);
}

}  // namespace murvel
