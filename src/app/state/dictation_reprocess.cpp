// Working on a dictation after the fact: recognise its archived audio again with the
// current settings, or rewrite its text by an instruction.
#include <algorithm>

#include <QPointer>

#include "app/state/dictation_state.h"
#include "app/state/refine_or_nothing.h"

namespace murvel {

namespace {

DictationRecord* findRecord(MurvelWorkspaceData& workspace, const Uuid& id) {
  auto it = std::find_if(workspace.history.begin(), workspace.history.end(),
                         [&](const DictationRecord& r) { return r.id == id; });
  return it == workspace.history.end() ? nullptr : &*it;
}

}  // namespace

void DictationState::recordEdited() {
  context_.workspace->save();
  context_.workspace->edited();
}

void DictationState::reprocessDictation(const Uuid& id) {
  DictationRecord* record = findRecord(context_.workspace->mutableData(), id);
  if (!record || !record->audioFileName) return;
  std::vector<float> samples;
  try {
    samples = context_.workspace->audioArchive().loadPCM16kMono(*record->audioFileName);
  } catch (const std::exception&) {
    return;
  }
  setRestylingRecordID(id);
  auto running = runReprocess(id, std::move(samples), record->modeID, record->appName);
  (void)running;
}

QCoro::Task<> DictationState::runReprocess(Uuid id, std::vector<float> samples, std::string modeID,
                                           std::optional<std::string> appName) {
  QPointer<DictationState> self(this);
  MurvelWorkspaceData& workspace = context_.workspace->mutableData();
  SpeechServices::SpeechResult speech;
  bool failed = false;
  try {
    auto transcription =
        context_.services->speech->transcribe(std::move(samples), std::string(isoCode(workspace.settings.language)));
    speech = co_await transcription;
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    setRestylingRecordID(std::nullopt);
    co_return;
  }
  auto mode =
      std::find_if(workspace.modes.begin(), workspace.modes.end(), [&](const MurvelMode& m) { return m.id == modeID; });
  llmcore::RefineRequest request;
  request.rawTranscript = speech.text;
  request.mode = mode != workspace.modes.end() ? *mode : MurvelMode::builtInModes().front();
  request.appName = std::move(appName);
  request.settings = workspace.settings;
  request.dictionary = workspace.dictionary;
  request.snippets = workspace.snippets;
  llmcore::RefinementResult refined = co_await refineOrNothing(context_.services->refinement.get(), std::move(request));
  if (!self) co_return;
  DictationRecord* record = findRecord(workspace, id);
  if (record && !refined.text.empty()) {
    record->rawText = speech.text;
    record->finalText = refined.text;
    record->asrMs = speech.ms;
    record->llmMs = refined.llmMs;
    recordEdited();
  }
  setRestylingRecordID(std::nullopt);
}

void DictationState::restyleHistoryRecord(const Uuid& id, const std::string& instruction, const std::string& label) {
  DictationRecord* record = findRecord(context_.workspace->mutableData(), id);
  if (!record) return;
  setRestylingRecordID(id);
  auto running = runRestyle(id, instruction, label, record->finalText, record->appName);
  (void)running;
}

QCoro::Task<> DictationState::runRestyle(Uuid id, std::string instruction, std::string label, std::string source,
                                         std::optional<std::string> appName) {
  QPointer<DictationState> self(this);
  MurvelWorkspaceData& workspace = context_.workspace->mutableData();
  llmcore::RefineRequest request;
  request.rawTranscript = std::move(instruction);
  request.selectedText = std::move(source);
  auto standard = std::find_if(workspace.modes.begin(), workspace.modes.end(),
                               [](const MurvelMode& m) { return m.id == MurvelMode::standardID; });
  request.mode = standard != workspace.modes.end() ? *standard : MurvelMode::builtInModes().front();
  request.appName = std::move(appName);
  request.settings = workspace.settings;
  request.settings.enableCommandMode = true;
  request.dictionary = workspace.dictionary;
  llmcore::RefinementResult refined = co_await refineOrNothing(context_.services->refinement.get(), std::move(request));
  if (!self) co_return;
  DictationRecord* record = findRecord(workspace, id);
  if (record && !refined.text.empty()) {
    record->finalText = refined.text;
    record->modeName = label;
    recordEdited();
    context_.services->output->setClipboardText(refined.text);
  }
  setRestylingRecordID(std::nullopt);
}

}  // namespace murvel
