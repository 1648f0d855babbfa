#include "core/sync/sync_merge.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <unicode/utf8.h>

#include "base/text.h"

namespace murvel::MurvelSyncEngine {

namespace {

using StringSet = std::unordered_set<std::string>;

bool isBlank(std::string_view s) { return text::trimmed(s).empty(); }

// Deduplicated and sorted by code point (byte order of UTF-8 is code-point order).
std::vector<std::string> sortedList(const StringSet& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

template <class F>
StringSet keysOf(const std::vector<std::string>& a, const std::vector<std::string>& b, F&& key) {
  StringSet out;
  for (const auto* list : {&a, &b})
    for (const auto& s : *list) out.insert(key(s));
  return out;
}

std::string entryKey(const std::string& writtenKey, std::string_view spoken) {
  return writtenKey + "|" + normalizeKey(spoken);
}

// Local identifiers in order, then new remote ones; repeats keep their first place.
std::vector<std::string> orderedUnion(const std::vector<std::string>& local, const std::vector<std::string>& remote) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&local, &remote})
    for (const auto& id : *list)
      if (seen.insert(id).second) out.push_back(id);
  return out;
}

template <class T, class Pred>
int removeIf(std::vector<T>& items, Pred&& pred) {
  auto it = std::remove_if(items.begin(), items.end(), pred);
  int removed = static_cast<int>(items.end() - it);
  items.erase(it, items.end());
  return removed;
}

void mergeModes(MurvelWorkspaceData& merged, const MurvelSyncPacket& remote, const StringSet& modeTombstones,
                MurvelSyncMergeStats& stats) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < merged.modes.size(); ++i) index[text::nfc(merged.modes[i].id)] = i;
  for (const MurvelMode& r : remote.modes) {
    std::string id = text::nfc(r.id);
    if (!r.isBuiltIn && modeTombstones.count(id)) continue;
    auto found = index.find(id);
    if (found != index.end()) {
      MurvelMode& local = merged.modes[found->second];
      std::vector<std::string> united = orderedUnion(local.appBundleIDs, r.appBundleIDs);
      if (united != local.appBundleIDs) {
        local.appBundleIDs = std::move(united);
        ++stats.updatedModes;
      }
      continue;
    }
    merged.modes.push_back(r);
    index[id] = merged.modes.size() - 1;
    ++stats.addedModes;
  }
}

void mergeDictionary(MurvelWorkspaceData& merged, const MurvelSyncPacket& remote, const StringSet& writtenTombstones,
                     MurvelSyncMergeStats& stats) {
  StringSet entryKeys;
  std::unordered_map<std::string, size_t> writtenIndex;
  for (size_t i = 0; i < merged.dictionary.size(); ++i) {
    std::string wk = normalizeKey(merged.dictionary[i].written);
    entryKeys.insert(entryKey(wk, merged.dictionary[i].spoken));
    writtenIndex[wk] = i;
  }
  for (const DictionaryEntry& r : remote.dictionary) {
    std::string wk = normalizeKey(r.written);
    if (wk.empty() || writtenTombstones.count(wk)) continue;
    std::string ek = entryKey(wk, r.spoken);
    if (entryKeys.count(ek)) continue;
    const bool hasSpoken = !normalizeKey(r.spoken).empty();
    auto known = writtenIndex.find(wk);
    if (hasSpoken && known != writtenIndex.end() && isBlank(merged.dictionary[known->second].spoken)) {
      merged.dictionary[known->second].spoken = r.spoken;
      entryKeys.insert(std::move(ek));
      ++stats.addedDictionaryEntries;
      continue;
    }
    if (!hasSpoken && known != writtenIndex.end()) continue;
    merged.dictionary.push_back(r);
    entryKeys.insert(std::move(ek));
    writtenIndex.emplace(wk, merged.dictionary.size() - 1);
    ++stats.addedDictionaryEntries;
  }
}

void mergeSnippets(MurvelWorkspaceData& merged, const MurvelSyncPacket& remote, const StringSet& triggerTombstones,
                   MurvelSyncMergeStats& stats) {
  StringSet triggers;
  for (const auto& s : merged.snippets) triggers.insert(normalizeKey(s.trigger));
  for (const VoiceSnippet& r : remote.snippets) {
    std::string tk = normalizeKey(r.trigger);
    if (tk.empty() || triggerTombstones.count(tk) || isBlank(r.expansion) || triggers.count(tk)) continue;
    merged.snippets.push_back(r);
    triggers.insert(std::move(tk));
    ++stats.addedSnippets;
  }
}

}  // namespace

std::string normalizeKey(std::string_view s) {
  std::string joined;
  bool pendingSpace = false;
  const char* p = s.data();
  int32_t length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c >= 0 && text::isWhiteSpaceOrLineBreak(c)) {
      pendingSpace = !joined.empty();
      continue;
    }
    if (pendingSpace) joined += ' ';
    pendingSpace = false;
    joined.append(p + start, static_cast<size_t>(i - start));
  }
  return text::nfc(text::lowercased(joined));
}

MurvelSyncMergeResult merge(const MurvelWorkspaceData& local, const MurvelSyncPacket& remote) {
  MurvelSyncMergeResult result{local, {}};
  MurvelWorkspaceData& merged = result.workspace;
  MurvelSyncMergeStats& stats = result.stats;

  // 1. Tombstones of both sides.
  const StringSet modeTombstones =
      keysOf(local.deletedModeIDs, remote.deletedModeIDs, [](const std::string& s) { return text::nfc(s); });
  const StringSet writtenTombstones = keysOf(local.deletedDictionaryKeys, remote.deletedDictionaryKeys, normalizeKey);
  const StringSet triggerTombstones =
      keysOf(local.deletedSnippetTriggers, remote.deletedSnippetTriggers, normalizeKey);
  merged.deletedModeIDs = sortedList(modeTombstones);
  merged.deletedDictionaryKeys = sortedList(writtenTombstones);
  merged.deletedSnippetTriggers = sortedList(triggerTombstones);

  // 2. Tombstoned local items go; built-in modes never do.
  stats.removedItems += removeIf(merged.modes, [&](const MurvelMode& m) {
    return !m.isBuiltIn && modeTombstones.count(text::nfc(m.id)) > 0;
  });
  stats.removedItems += removeIf(merged.dictionary, [&](const DictionaryEntry& e) {
    return writtenTombstones.count(normalizeKey(e.written)) > 0;
  });
  stats.removedItems += removeIf(merged.snippets, [&](const VoiceSnippet& s) {
    return triggerTombstones.count(normalizeKey(s.trigger)) > 0;
  });

  // 3.-5. Remote items.
  mergeModes(merged, remote, modeTombstones, stats);
  mergeDictionary(merged, remote, writtenTombstones, stats);
  mergeSnippets(merged, remote, triggerTombstones, stats);
  return result;
}

}  // namespace murvel::MurvelSyncEngine
