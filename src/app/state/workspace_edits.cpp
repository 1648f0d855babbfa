// The pages' edits of the workspace lists, the audio retention and the learned-word
// offer. Every change is saved at once; removals from the synced lists leave a tombstone
// for the sync.
#include <algorithm>

#include "app/state/dictation_rules.h"
#include "app/state/murvel_app_state.h"
#include "base/characters.h"
#include "base/text.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

namespace {

void appendOnce(std::vector<std::string>& list, const std::string& value) {
  if (value.empty() || std::find(list.begin(), list.end(), value) != list.end()) return;
  list.push_back(value);
}

template <class T, class Id>
void eraseById(std::vector<T>& list, const Id& id) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& x) { return x.id == id; }), list.end());
}

}  // namespace

void MurvelAppState::deleteRecord(const Uuid& id) {
  eraseById(workspace_.history, id);
  saveWorkspace();
  workspaceEdited();
}

void MurvelAppState::addDictionaryEntry(const std::string& spoken, const std::string& written) {
  std::string w = text::trimmed(written);
  if (w.empty()) return;
  DictionaryEntry entry;
  entry.id = Uuid::random();
  entry.spoken = text::trimmed(spoken);
  entry.written = std::move(w);
  workspace_.dictionary.insert(workspace_.dictionary.begin(), std::move(entry));
  saveWorkspace();
  workspaceEdited();
  requestSilentSyncIfEnabled();
}

void MurvelAppState::deleteDictionaryEntry(const Uuid& id) {
  auto it = std::find_if(workspace_.dictionary.begin(), workspace_.dictionary.end(),
                         [&](const DictionaryEntry& e) { return e.id == id; });
  if (it != workspace_.dictionary.end())
    appendOnce(workspace_.deletedDictionaryKeys, text::lowercased(text::trimmed(it->written)));
  eraseById(workspace_.dictionary, id);
  saveWorkspace();
  workspaceEdited();
  requestSilentSyncIfEnabled();
}

void MurvelAppState::addSnippet(const std::string& trigger, const std::string& expansion) {
  std::string t = text::trimmed(trigger);
  std::string e = text::trimmed(expansion);
  if (t.empty() || e.empty()) return;
  VoiceSnippet snippet;
  snippet.id = Uuid::random();
  snippet.trigger = std::move(t);
  snippet.expansion = std::move(e);
  snippet.isEnabled = true;
  workspace_.snippets.insert(workspace_.snippets.begin(), std::move(snippet));
  saveWorkspace();
  workspaceEdited();
  requestSilentSyncIfEnabled();
}

void MurvelAppState::deleteSnippet(const Uuid& id) {
  auto it = std::find_if(workspace_.snippets.begin(), workspace_.snippets.end(),
                         [&](const VoiceSnippet& s) { return s.id == id; });
  if (it != workspace_.snippets.end())
    appendOnce(workspace_.deletedSnippetTriggers, text::lowercased(text::trimmed(it->trigger)));
  eraseById(workspace_.snippets, id);
  saveWorkspace();
  workspaceEdited();
  requestSilentSyncIfEnabled();
}

void MurvelAppState::addCustomMode(const std::string& name, const std::string& instruction,
                                   std::vector<std::string> bundleIDs) {
  std::string n = text::trimmed(name);
  std::string i = text::trimmed(instruction);
  if (n.empty() || i.empty()) return;
  MurvelMode mode;
  mode.id = Uuid::random().str();
  mode.shortLabel = text::uppercased(text::graphemePrefix(n, 6));
  mode.name = std::move(n);
  mode.icon = "wand.and.stars";
  mode.description = "Eigener Modus";
  mode.instruction = std::move(i);
  mode.appBundleIDs = std::move(bundleIDs);
  mode.isBuiltIn = false;
  workspace_.modes.push_back(std::move(mode));
  saveWorkspace();
  workspaceEdited();
  requestSilentSyncIfEnabled();
}

void MurvelAppState::deleteMode(const std::string& id) {
  auto it = std::find_if(workspace_.modes.begin(), workspace_.modes.end(),
                         [&](const MurvelMode& m) { return m.id == id; });
  if (it != workspace_.modes.end() && !it->isBuiltIn) appendOnce(workspace_.deletedModeIDs, id);
  workspace_.modes.erase(std::remove_if(workspace_.modes.begin(), workspace_.modes.end(),
                                        [&](const MurvelMode& m) { return m.id == id && !m.isBuiltIn; }),
                         workspace_.modes.end());
  if (workspace_.settings.selectedModeID == id) {
    workspace_.settings.selectedModeID = std::string(MurvelMode::standardID);
    workspace_.settings.autoRouteByApp = true;
  }
  saveWorkspace();
  workspaceEdited();
  requestSilentSyncIfEnabled();
}

void MurvelAppState::updateHistoryRecordText(const Uuid& id, const std::string& editedText) {
  std::string edited = text::trimmed(editedText);
  if (edited.empty()) return;
  auto it = std::find_if(workspace_.history.begin(), workspace_.history.end(),
                         [&](const DictationRecord& r) { return r.id == id; });
  if (it == workspace_.history.end()) return;
  std::string previous = std::move(it->finalText);
  it->finalText = edited;
  saveWorkspace();
  workspaceEdited();
  if (auto candidate = FastCleaner::detectLearnedWordCandidate(previous, edited, workspace_.dictionary))
    setPendingLearnedWord(LearnedWord{candidate->spoken, candidate->written});
}

void MurvelAppState::dismissLearnedWord() {
  setPendingLearnedWord(std::nullopt);
  if (phase_.kind == Phase::Kind::learnSuggestion) {
    setPhase(Phase::idle());
    hideHud();
  }
}

void MurvelAppState::acceptHUDLearnedWord() {
  if (pendingLearnedWord_) {
    LearnedWord word = *pendingLearnedWord_;
    setPendingLearnedWord(std::nullopt);
    addDictionaryEntry(word.first, word.second);
  }
  if (phase_.kind == Phase::Kind::learnSuggestion) {
    setPhase(Phase::idle());
    hideHud();
  }
}

void MurvelAppState::updateAudioRetention(AudioRetentionPolicy policy) {
  workspace_.settings.audioRetention = policy;
  if (policy == AudioRetentionPolicy::never) {
    audioArchive_.purgeAll();
    for (auto& record : workspace_.history) record.audioFileName.reset();
  } else {
    audioArchive_.purgeExpired(policy, std::chrono::system_clock::now());
  }
  saveWorkspace();
  workspaceEdited();
}

}  // namespace murvel
