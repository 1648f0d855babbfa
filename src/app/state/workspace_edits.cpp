// The pages' edits of the workspace lists and the audio retention.
#include <algorithm>

#include "app/state/settings_state.h"
#include "base/characters.h"
#include "base/text.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

namespace {

// Keeps the lists of deleted keys free of empty and repeated values, so deleting the same word
// twice leaves one key.
void appendOnce(std::vector<std::string>& list, const std::string& value) {
  if (value.empty() || std::find(list.begin(), list.end(), value) != list.end()) return;
  list.push_back(value);
}

// Erases every element with this id and leaves the list alone when there is none. `id` must not
// refer into the list itself, because remove_if moves elements over one another while it still
// compares.
template <class T, class Id>
void eraseById(std::vector<T>& list, const Id& id) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& x) { return x.id == id; }), list.end());
}

}  // namespace

// Emits no syncedListsEdited, as the history is not among the lists that sync merges.
void SettingsState::deleteRecord(const Uuid& id) {
  eraseById(data().history, id);
  saveAndTell();
}

void SettingsState::addDictionaryEntry(const std::string& spoken, const std::string& written) {
  std::string w = text::trimmed(written);
  // Only the written form is required; the spoken one may be empty.
  if (w.empty()) return;
  DictionaryEntry entry;
  entry.id = Uuid::random();
  entry.spoken = text::trimmed(spoken);
  entry.written = std::move(w);
  // New entries go to the front, so the list runs from newest to oldest addition; snippets do the
  // same.
  data().dictionary.insert(data().dictionary.begin(), std::move(entry));
  saveAndTell();
  emit syncedListsEdited();
}

void SettingsState::deleteDictionaryEntry(const Uuid& id) {
  auto it = std::find_if(data().dictionary.begin(), data().dictionary.end(),
                         [&](const DictionaryEntry& e) { return e.id == id; });
  // The key has to be taken before the erase, while the entry still exists. It is made from the
  // text and not the id: " Berlin " is remembered as "berlin".
  if (it != data().dictionary.end())
    appendOnce(data().deletedDictionaryKeys, text::lowercased(text::trimmed(it->written)));
  eraseById(data().dictionary, id);
  saveAndTell();
  emit syncedListsEdited();
}

void SettingsState::addSnippet(const std::string& trigger, const std::string& expansion) {
  std::string t = text::trimmed(trigger);
  std::string e = text::trimmed(expansion);
  // Tested after trimming, so a trigger or expansion of blanks alone adds nothing.
  if (t.empty() || e.empty()) return;
  VoiceSnippet snippet;
  snippet.id = Uuid::random();
  snippet.trigger = std::move(t);
  snippet.expansion = std::move(e);
  snippet.isEnabled = true;
  data().snippets.insert(data().snippets.begin(), std::move(snippet));
  saveAndTell();
  emit syncedListsEdited();
}

void SettingsState::deleteSnippet(const Uuid& id) {
  auto it =
      std::find_if(data().snippets.begin(), data().snippets.end(), [&](const VoiceSnippet& s) { return s.id == id; });
  // As with dictionary entries, the trigger is remembered in trimmed lower case before the snippet
  // goes.
  if (it != data().snippets.end())
    appendOnce(data().deletedSnippetTriggers, text::lowercased(text::trimmed(it->trigger)));
  eraseById(data().snippets, id);
  saveAndTell();
  emit syncedListsEdited();
}

void SettingsState::setSnippetEnabled(const Uuid& id, bool enabled) {
  for (VoiceSnippet& snippet : data().snippets) {
    if (snippet.id != id) continue;
    // An unchanged value causes neither a save nor a signal; an unknown id falls out of the loop
    // with the same result.
    if (snippet.isEnabled == enabled) return;
    snippet.isEnabled = enabled;
    saveAndTell();
    return;
  }
}

void SettingsState::addCustomMode(const std::string& name, const std::string& instruction,
                                  std::vector<std::string> bundleIDs) {
  std::string n = text::trimmed(name);
  std::string i = text::trimmed(instruction);
  if (n.empty() || i.empty()) return;
  MurvelMode mode;
  mode.id = Uuid::random().str();
  // Has to come before the move of `n` in the next statement. The cut counts graphemes, not bytes,
  // so it splits no umlaut: "Protokoll" becomes "PROTOK".
  mode.shortLabel = text::uppercased(text::graphemePrefix(n, 6));
  mode.name = std::move(n);
  mode.icon = "wand.and.stars";
  mode.description = "Eigener Modus";
  mode.instruction = std::move(i);
  mode.appBundleIDs = std::move(bundleIDs);
  mode.isBuiltIn = false;
  // Custom modes go to the end, behind those already there, unlike dictionary entries and
  // snippets.
  data().modes.push_back(std::move(mode));
  saveAndTell();
  emit syncedListsEdited();
}

void SettingsState::deleteMode(const std::string& id) {
  auto it = std::find_if(data().modes.begin(), data().modes.end(), [&](const MurvelMode& m) { return m.id == id; });
  // Built-in modes are neither remembered as deleted nor erased; the condition below repeats the
  // test for the erase.
  if (it != data().modes.end() && !it->isBuiltIn) appendOnce(data().deletedModeIDs, id);
  data().modes.erase(std::remove_if(data().modes.begin(), data().modes.end(),
                                    [&](const MurvelMode& m) { return m.id == id && !m.isBuiltIn; }),
                     data().modes.end());
  // Without this the selection would go on naming a mode that is gone. It falls back to the
  // standard mode and turns routing by application on.
  if (data().settings.selectedModeID == id) {
    data().settings.selectedModeID = std::string(MurvelMode::standardID);
    data().settings.autoRouteByApp = true;
  }
  saveAndTell();
  emit syncedListsEdited();
}

void SettingsState::setModeInstruction(const std::string& id, const std::string& instruction) {
  for (MurvelMode& mode : data().modes) {
    if (mode.id != id) continue;
    // Saving the same text again does nothing. Built-in modes can be changed here too, as
    // isBuiltIn is not asked.
    if (mode.instruction == instruction) return;
    mode.instruction = instruction;
    saveAndTell();
    return;
  }
}

void SettingsState::updateHistoryRecordText(const Uuid& id, const std::string& editedText) {
  std::string edited = text::trimmed(editedText);
  if (edited.empty()) return;
  auto it =
      std::find_if(data().history.begin(), data().history.end(), [&](const DictationRecord& r) { return r.id == id; });
  if (it == data().history.end()) return;
  // The old text is moved out before it is overwritten, because the detector below compares it
  // with the new one.
  std::string previous = std::move(it->finalText);
  it->finalText = edited;
  saveAndTell();
  if (auto candidate = FastCleaner::detectLearnedWordCandidate(previous, edited, data().dictionary))
    emit learnedWordCandidate(candidate->spoken, candidate->written);
}

void SettingsState::updateAudioRetention(AudioRetentionPolicy policy) {
  data().settings.audioRetention = policy;
  if (policy == AudioRetentionPolicy::never) {
    context_.workspace->audioArchive().purgeAll();
    // The files are gone, so no record may go on naming one.
    for (auto& record : data().history) record.audioFileName.reset();
  } else {
    // The new policy is applied at once to the recordings already kept, measured from the current
    // time.
    context_.workspace->audioArchive().purgeExpired(policy, std::chrono::system_clock::now());
  }
  saveAndTell();
}

}  // namespace murvel
