#include <functional>

#include <gtest/gtest.h>

#include "core/sync/sync_merge.h"

namespace murvel {
namespace {

using MurvelSyncEngine::merge;
using MurvelSyncEngine::normalizeKey;
using Strings = std::vector<std::string>;

MurvelMode mode(std::string id, Strings apps, bool builtIn = false, std::string instruction = "i") {
  return {std::move(id), "Name", "L", "icon", "d", std::move(instruction), std::move(apps), builtIn};
}
DictionaryEntry entry(std::string spoken, std::string written) { return {Uuid::random(), spoken, written}; }
VoiceSnippet snippet(std::string trigger, std::string expansion, bool enabled = true) {
  return {Uuid::random(), std::move(trigger), std::move(expansion), enabled};
}

// A workspace and a packet that start empty, apart from what a case adds.
struct Sides {
  MurvelWorkspaceData local;
  MurvelSyncPacket remote;
  Sides() {
    local.modes.clear();
    local.dictionary.clear();
    local.snippets.clear();
    remote.deviceName = "Other";
  }
};

Strings writtenForms(const MurvelWorkspaceData& w) {
  Strings out;
  for (const auto& e : w.dictionary) out.push_back(e.written + "|" + e.spoken);
  return out;
}
Strings modeIDs(const MurvelWorkspaceData& w) {
  Strings out;
  for (const auto& m : w.modes) out.push_back(m.id);
  return out;
}

struct MergeCase {
  const char* name;
  std::function<void(Sides&)> setup;
  MurvelSyncMergeStats stats;
  std::function<void(const Sides&, const MurvelWorkspaceData&)> check;
};

TEST(SyncMerge, NormalizeKey) {
  EXPECT_EQ(normalizeKey("  Hallo \t\n  WELT\u2028x "), "hallo welt x");
  EXPECT_EQ(normalizeKey(" \n\t"), "");
  EXPECT_EQ(normalizeKey("Cafe\u0301"), normalizeKey("CAF\u00C9"));
  EXPECT_EQ(normalizeKey("Stra\u00DFe"), "stra\u00DFe");
}

TEST(SyncMerge, TableOfCases) {
  const MergeCase cases[] = {
      {"empty packet applies local tombstones and normalises the lists",
       [](Sides& s) {
         s.local.dictionary = {entry("", "DSGVO"), entry("x", "Keep")};
         s.local.deletedDictionaryKeys = {"  dsgvo ", "zeta  KEY", "alpha", "zeta key"};
         s.local.deletedSnippetTriggers = {"B", "a"};
         s.local.deletedModeIDs = {"m2", "m1", "m2"};
       },
       {0, 0, 0, 0, 1},
       [](const Sides&, const MurvelWorkspaceData& m) {
         EXPECT_EQ(writtenForms(m), Strings{"Keep|x"});
         EXPECT_EQ(m.deletedDictionaryKeys, (Strings{"alpha", "dsgvo", "zeta key"}));
         EXPECT_EQ(m.deletedSnippetTriggers, (Strings{"a", "b"}));
         EXPECT_EQ(m.deletedModeIDs, (Strings{"m1", "m2"}));
       }},
      {"custom mode deleted elsewhere disappears, a built-in one stays",
       [](Sides& s) {
         s.local.modes = {mode("mode.standard", {}, true), mode("custom.1", {"a"})};
         s.remote.deletedModeIDs = {"custom.1", "mode.standard"};
         s.remote.modes = {mode("custom.1", {"b"})};
       },
       {0, 0, 0, 0, 1},
       [](const Sides&, const MurvelWorkspaceData& m) {
         EXPECT_EQ(modeIDs(m), Strings{"mode.standard"});
         EXPECT_EQ(m.deletedModeIDs, (Strings{"custom.1", "mode.standard"}));
       }},
      {"edit on both sides: the local mode wins but the applications unite",
       [](Sides& s) {
         s.local.modes = {mode("custom.1", {"A"}, false, "local instruction")};
         s.remote.modes = {mode("custom.1", {"B", "A"}, false, "remote instruction")};
       },
       {0, 1, 0, 0, 0},
       [](const Sides&, const MurvelWorkspaceData& m) {
         ASSERT_EQ(m.modes.size(), 1u);
         EXPECT_EQ(m.modes[0].appBundleIDs, (Strings{"A", "B"}));
         EXPECT_EQ(m.modes[0].instruction, "local instruction");
       }},
      {"a local repetition goes and counts as an update",
       [](Sides& s) {
         s.local.modes = {mode("custom.1", {"A", "A"})};
         s.remote.modes = {mode("custom.1", {"A"})};
       },
       {0, 1, 0, 0, 0},
       [](const Sides&, const MurvelWorkspaceData& m) { EXPECT_EQ(m.modes[0].appBundleIDs, Strings{"A"}); }},
      {"two remote modes with one new id: the first is added, the second united",
       [](Sides& s) { s.remote.modes = {mode("custom.9", {"X"}), mode("custom.9", {"Y"})}; },
       {1, 1, 0, 0, 0},
       [](const Sides&, const MurvelWorkspaceData& m) {
         ASSERT_EQ(m.modes.size(), 1u);
         EXPECT_EQ(m.modes[0].appBundleIDs, (Strings{"X", "Y"}));
       }},
      {"add on each side: both kept, remote ones appended in order",
       [](Sides& s) {
         s.local.dictionary = {entry("a", "Local")};
         s.local.snippets = {snippet("hallo", "Hallo!")};
         s.remote.dictionary = {entry("b", "Remote1"), entry("c", "Remote2")};
         s.remote.snippets = {snippet("tschüss", "Tschüss!", false)};
         s.remote.modes = {mode("custom.r", {})};
       },
       {1, 0, 2, 1, 0},
       [](const Sides&, const MurvelWorkspaceData& m) {
         EXPECT_EQ(writtenForms(m), (Strings{"Local|a", "Remote1|b", "Remote2|c"}));
         ASSERT_EQ(m.snippets.size(), 2u);
         EXPECT_FALSE(m.snippets[1].isEnabled);
       }},
      {"tombstone and written form differing in capitals and spaces match",
       [](Sides& s) {
         s.local.dictionary = {entry("kjuber", "Kuber")};
         s.remote.deletedDictionaryKeys = {"  KUBER "};
         s.remote.dictionary = {entry("x", "kuber ")};
       },
       {0, 0, 0, 0, 1},
       [](const Sides&, const MurvelWorkspaceData& m) {
         EXPECT_TRUE(m.dictionary.empty());
         EXPECT_EQ(m.deletedDictionaryKeys, Strings{"kuber"});
       }},
      {"a tombstone removes every spoken form of its written form",
       [](Sides& s) {
         s.local.dictionary = {entry("a", "Kuber"), entry("b", "Kuber"), entry("c", "Other")};
         s.remote.deletedDictionaryKeys = {"kuber"};
       },
       {0, 0, 0, 0, 2},
       [](const Sides&, const MurvelWorkspaceData& m) { EXPECT_EQ(writtenForms(m), Strings{"Other|c"}); }},
      {"tombstone newer than a local edit: the edited entry still goes",
       [](Sides& s) {
         s.local.dictionary = {entry("kuba", "Kuber")};  // spoken form edited after the other side deleted it
         s.remote.deletedDictionaryKeys = {"kuber"};
       },
       {0, 0, 0, 0, 1},
       [](const Sides&, const MurvelWorkspaceData& m) { EXPECT_TRUE(m.dictionary.empty()); }},
      {"tombstone older than a re-add: the re-added item is removed again (tombstones never expire)",
       [](Sides& s) {
         s.local.deletedSnippetTriggers = {"gruß"};
         s.local.snippets = {snippet("Gruß", "neu angelegt")};
         s.remote.dictionary = {entry("", "Wieder")};
         s.remote.deletedDictionaryKeys = {"wieder"};
       },
       {0, 0, 0, 0, 1},
       [](const Sides&, const MurvelWorkspaceData& m) {
         EXPECT_TRUE(m.snippets.empty());
         EXPECT_TRUE(m.dictionary.empty());
       }},
      {"an entry equal after normalisation is not added",
       [](Sides& s) {
         s.local.dictionary = {entry("kjuber", "Kuber")};
         s.remote.dictionary = {entry(" KJUBER\n", "kuber")};
       },
       {0, 0, 0, 0, 0},
       [](const Sides& s, const MurvelWorkspaceData& m) { EXPECT_EQ(m.dictionary, s.local.dictionary); }},
      {"canonically equivalent texts are equal",
       [](Sides& s) {
         s.local.dictionary = {entry("", "Caf\u00E9"), entry("x", "Na\u00EFve")};
         s.local.snippets = {snippet("s\u00E9ance", "x")};
         s.remote.dictionary = {entry("", "Cafe\u0301")};
         s.remote.snippets = {snippet("se\u0301ance", "y")};
         s.remote.deletedDictionaryKeys = {"nai\u0308ve"};
       },
       {0, 0, 0, 0, 1},
       [](const Sides&, const MurvelWorkspaceData& m) {
         EXPECT_EQ(writtenForms(m), Strings{"Caf\u00E9|"});
         EXPECT_EQ(m.snippets.size(), 1u);
       }},
      {"a vocabulary-only term takes a remote spoken form",
       [](Sides& s) {
         s.local.dictionary = {entry(" ", "DSGVO")};
         s.remote.dictionary = {entry("de es ge vau o", "dsgvo")};
       },
       {0, 0, 1, 0, 0},
       [](const Sides& s, const MurvelWorkspaceData& m) {
         ASSERT_EQ(m.dictionary.size(), 1u);
         EXPECT_EQ(m.dictionary[0].id, s.local.dictionary[0].id);
         EXPECT_EQ(m.dictionary[0].written, "DSGVO");
         EXPECT_EQ(m.dictionary[0].spoken, "de es ge vau o");
       }},
      {"remote vocabulary-only terms: known written key skipped, unknown appended",
       [](Sides& s) {
         s.local.dictionary = {entry("kjuber", "Kuber")};
         s.remote.dictionary = {entry("", "KUBER"), entry("", "Neu")};
       },
       {0, 0, 1, 0, 0},
       [](const Sides&, const MurvelWorkspaceData& m) { EXPECT_EQ(writtenForms(m), (Strings{"Kuber|kjuber", "Neu|"})); }},
      {"another spoken form of a known written form is appended beside it; blank written forms never",
       [](Sides& s) {
         s.local.dictionary = {entry("kjuber", "Kuber")};
         s.remote.dictionary = {entry("kuba", "Kuber"), entry("x", " \n ")};
       },
       {0, 0, 1, 0, 0},
       [](const Sides&, const MurvelWorkspaceData& m) {
         EXPECT_EQ(writtenForms(m), (Strings{"Kuber|kjuber", "Kuber|kuba"}));
       }},
      {"snippets: the local one wins, blank expansions and empty triggers are skipped",
       [](Sides& s) {
         s.local.snippets = {snippet("Gruß", "lokal", false)};
         s.remote.snippets = {snippet(" gruß ", "entfernt"), snippet("neu", " \n"), snippet(" ", "x")};
       },
       {0, 0, 0, 0, 0},
       [](const Sides&, const MurvelWorkspaceData& m) {
         ASSERT_EQ(m.snippets.size(), 1u);
         EXPECT_EQ(m.snippets[0].expansion, "lokal");
         EXPECT_FALSE(m.snippets[0].isEnabled);
       }},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sides s;
    c.setup(s);
    MurvelSyncMergeResult r = merge(s.local, s.remote);
    EXPECT_EQ(r.stats, c.stats);
    EXPECT_EQ(r.stats.hasChanges(), !(c.stats == MurvelSyncMergeStats{}));
    c.check(s, r.workspace);
    // Everything but the synced lists stays local.
    EXPECT_EQ(r.workspace.settings, s.local.settings);
    EXPECT_EQ(r.workspace.history, s.local.history);
    // A second merge of the same packet changes nothing.
    MurvelSyncMergeResult again = merge(r.workspace, s.remote);
    EXPECT_EQ(again.stats, MurvelSyncMergeStats{});
    EXPECT_EQ(again.workspace, r.workspace);
  }
}

TEST(SyncMerge, FullWorkspacesMergeBothWays) {
  MurvelWorkspaceData a, b;
  b.dictionary.push_back(entry("kjuber", "Kuber"));
  b.modes.push_back(mode("custom.b", {"slack"}));
  a.snippets.push_back(snippet("adresse", "Hauptstraße 1"));
  auto packetOf = [](const MurvelWorkspaceData& w) {
    return MurvelSyncPacket::fromWorkspace(w, "x", fromSecondsSince1970(0));
  };
  // Starter entries have the same UUIDs within one process, so they count as known.
  MurvelSyncMergeResult ab = merge(a, packetOf(b));
  EXPECT_EQ(ab.stats, (MurvelSyncMergeStats{1, 0, 1, 0, 0}));
  MurvelSyncMergeResult ba = merge(b, packetOf(ab.workspace));
  EXPECT_EQ(ba.stats, (MurvelSyncMergeStats{0, 0, 0, 1, 0}));
  EXPECT_EQ(ba.workspace.dictionary.size(), ab.workspace.dictionary.size());
}

}  // namespace
}  // namespace murvel
