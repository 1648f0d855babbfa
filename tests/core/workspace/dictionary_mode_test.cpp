#include <gtest/gtest.h>

#include "core/workspace/dictionary.h"
#include "core/workspace/mode.h"

namespace murvel {
namespace {

using json::Json;

TEST(Dictionary, StarterContent) {
  const auto& entries = DictionaryEntry::starterEntries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].spoken, "murvell");
  EXPECT_EQ(entries[0].written, "Murvel");
  EXPECT_EQ(entries[1].written, "Kelmaris");
  EXPECT_EQ(entries[2].spoken, "");
  EXPECT_EQ(entries[2].written, "DSGVO");
  EXPECT_EQ(entries[3].written, "GNOME");
  EXPECT_EQ(&entries, &DictionaryEntry::starterEntries());
  EXPECT_NE(entries[0].id, entries[1].id);

  const auto& snippets = VoiceSnippet::starterSnippets();
  ASSERT_EQ(snippets.size(), 2u);
  EXPECT_EQ(snippets[0].trigger, "meine grüße");
  EXPECT_EQ(snippets[0].expansion, "Beste Grüße\nJara");
  EXPECT_EQ(snippets[1].expansion, "Kurzer Hinweis: Das läuft zu 100 % lokal auf dem Gerät.");
  for (const auto& s : snippets) EXPECT_TRUE(s.isEnabled);
}

TEST(Dictionary, JsonRoundTripAndStrictness) {
  DictionaryEntry e{Uuid::random(), "", "DSGVO"};
  Json j = e.toJson();
  EXPECT_EQ(j["id"], e.id.str());
  EXPECT_EQ(j["spoken"], "");
  EXPECT_EQ(DictionaryEntry::fromJson(j), e);

  Json extra = j;
  extra["colour"] = "red";
  EXPECT_EQ(DictionaryEntry::fromJson(extra), e);
  for (const char* key : {"id", "spoken", "written"}) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(DictionaryEntry::fromJson(missing), json::DecodeError) << key;
    Json null = j;
    null[key] = nullptr;
    EXPECT_THROW(DictionaryEntry::fromJson(null), json::DecodeError) << key;
  }
  Json badId = j;
  badId["id"] = "not-a-uuid";
  EXPECT_THROW(DictionaryEntry::fromJson(badId), json::DecodeError);
  EXPECT_THROW(DictionaryEntry::fromJson(Json::array()), json::DecodeError);
}

TEST(Snippet, JsonRoundTripAndStrictness) {
  VoiceSnippet s{Uuid::random(), "gruß", "Zeile 1\nZeile 2", false};
  Json j = s.toJson();
  EXPECT_EQ(j["isEnabled"], false);
  EXPECT_EQ(VoiceSnippet::fromJson(j), s);
  Json missing = j;
  missing.erase("isEnabled");
  EXPECT_THROW(VoiceSnippet::fromJson(missing), json::DecodeError);
  Json wrong = j;
  wrong["isEnabled"] = "true";
  EXPECT_THROW(VoiceSnippet::fromJson(wrong), json::DecodeError);
}

TEST(Modes, BuiltInsInFixedOrder) {
  const auto& modes = MurvelMode::builtInModes();
  ASSERT_EQ(modes.size(), 5u);
  const char* ids[] = {"mode.standard", "mode.casual", "mode.professional", "mode.code", "mode.notes"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(modes[i].id, ids[i]);
    EXPECT_TRUE(modes[i].isBuiltIn);
  }
  EXPECT_TRUE(modes[0].appBundleIDs.empty());
  EXPECT_EQ(modes[2].name, "Professionell · Mail");
  EXPECT_EQ(modes[4].shortLabel, "NOTIZ");
  EXPECT_EQ(modes[3].instruction.substr(0, 40), "Clean technical dictation for developers");
}

TEST(Modes, FriendlyNames) {
  EXPECT_EQ(MurvelMode::friendlyName("telegramdesktop"), "Telegram");
  EXPECT_EQ(MurvelMode::friendlyName("dev.zed.zed"), "Zed");
  EXPECT_EQ(MurvelMode::friendlyName("Slack"), "Slack");  // unlisted (case matters): last piece
  EXPECT_EQ(MurvelMode::friendlyName("org.example.Writer"), "Writer");
  EXPECT_EQ(MurvelMode::friendlyName("org.example.Writer.."), "Writer");
  EXPECT_EQ(MurvelMode::friendlyName(""), "");
  EXPECT_EQ(MurvelMode::friendlyName("..."), "...");
  EXPECT_EQ(MurvelMode::builtInModes()[1].friendlyAppNames(),
            (std::vector<std::string>{"WhatsApp", "Slack", "Element", "Telegram", "Discord", "Signal"}));
}

TEST(Modes, EveryBuiltInApplicationHasAName) {
  // Names come from the table, never from the dotted-identifier fallback.
  for (const auto& mode : MurvelMode::builtInModes())
    for (const auto& id : mode.appBundleIDs) {
      std::string name = MurvelMode::friendlyName(id);
      EXPECT_NE(name, id.substr(id.rfind('.') + 1)) << id;
    }
}

TEST(Modes, JsonRoundTripAndStrictness) {
  MurvelMode m = MurvelMode::builtInModes()[1];
  Json j = m.toJson();
  EXPECT_EQ(MurvelMode::fromJson(j), m);
  Json extra = j;
  extra["future"] = 1;
  EXPECT_EQ(MurvelMode::fromJson(extra), m);
  Json missing = j;
  missing.erase("isBuiltIn");
  EXPECT_THROW(MurvelMode::fromJson(missing), json::DecodeError);
  Json badList = j;
  badList["appBundleIDs"] = Json::array({"slack", 3});
  EXPECT_THROW(MurvelMode::fromJson(badList), json::DecodeError);
  MurvelMode empty = MurvelMode::builtInModes()[0];
  EXPECT_EQ(empty.toJson()["appBundleIDs"], Json::array());

  MurvelMode other = m;
  other.appBundleIDs.pop_back();
  EXPECT_NE(other, m);
  EXPECT_NE(std::hash<MurvelMode>{}(other), std::hash<MurvelMode>{}(m));
}

}  // namespace
}  // namespace murvel
