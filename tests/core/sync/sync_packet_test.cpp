#include <gtest/gtest.h>

#include "core/sync/sync_packet.h"
#include "core/workspace/workspace_data.h"

namespace murvel {
namespace {

using json::Json;

TEST(SyncPacket, MinimalFileReadsWithDefaults) {
  MurvelSyncPacket p =
      MurvelSyncPacket::fromJson(json::parse(R"({"deviceName": "Laptop", "updatedAt": "2026-03-01T09:30:00Z"})"));
  EXPECT_EQ(p.schemaVersion, 1);
  EXPECT_EQ(p.deviceName, "Laptop");
  EXPECT_EQ(formatIsoDate(p.updatedAt), "2026-03-01T09:30:00Z");
  EXPECT_TRUE(p.modes.empty() && p.dictionary.empty() && p.snippets.empty());
  EXPECT_TRUE(p.deletedModeIDs.empty() && p.deletedDictionaryKeys.empty() && p.deletedSnippetTriggers.empty());
}

TEST(SyncPacket, DecodingTable) {
  const Json base = json::parse(R"({"deviceName": "Laptop", "updatedAt": "2026-03-01T09:30:00Z"})");
  struct Row { const char* key; Json value; bool fails; };
  Json entry = DictionaryEntry{Uuid::random(), "", "DSGVO"}.toJson();
  Json badEntry = entry;
  badEntry.erase("spoken");
  const Row rows[] = {
      {"schemaVersion", 2, false},
      {"schemaVersion", "1", true},
      {"deletedModeIDs", nullptr, false},
      {"deviceName", nullptr, true},
      {"deviceName", 7, true},
      {"updatedAt", "2026/03/01 09:30", true},
      {"updatedAt", nullptr, true},
      {"dictionary", Json::array({entry}), false},
      {"dictionary", Json::array({entry, badEntry}), true},
      {"modes", Json::object(), true},
      {"snippets", Json::array({{{"id", "x"}}}), true},
      {"deletedSnippetTriggers", Json::array({1}), true},
      {"somethingNew", Json::object(), false},
  };
  for (const Row& r : rows) {
    Json doc = base;
    doc[r.key] = r.value;
    if (r.fails)
      EXPECT_THROW(MurvelSyncPacket::fromJson(doc), json::DecodeError) << r.key << " " << r.value.dump();
    else
      EXPECT_NO_THROW(MurvelSyncPacket::fromJson(doc)) << r.key << " " << r.value.dump();
  }
  EXPECT_THROW(MurvelSyncPacket::fromJson(Json::array()), json::DecodeError);
}

TEST(SyncPacket, FromWorkspaceAndEncoding) {
  MurvelWorkspaceData w;
  w.deletedDictionaryKeys = {"zeta", "Alpha"};
  w.history.push_back({});
  MurvelSyncPacket p = MurvelSyncPacket::fromWorkspace(w, "Laptop", fromSecondsSince1970(1767225600.9));
  EXPECT_EQ(p.modes, w.modes);
  EXPECT_EQ(p.dictionary, w.dictionary);
  EXPECT_EQ(p.deletedDictionaryKeys, (std::vector<std::string>{"zeta", "Alpha"}));  // as they stand
  Json j = p.toJson();
  EXPECT_EQ(j.size(), 9u);
  EXPECT_EQ(j["updatedAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(j["deletedModeIDs"], Json::array());
  EXPECT_FALSE(j.contains("history"));
  EXPECT_EQ(MurvelSyncPacket::fromJson(json::parse(json::dump(j))), p);
  std::string text = json::dump(j);
  EXPECT_LT(text.find("\"deletedDictionaryKeys\""), text.find("\"deviceName\""));
  EXPECT_LT(text.find("\"deviceName\""), text.find("\"dictionary\""));
}

}  // namespace
}  // namespace murvel
