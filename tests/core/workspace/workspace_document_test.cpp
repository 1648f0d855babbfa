#include <gtest/gtest.h>

#include "core/workspace/workspace_data.h"

namespace murvel {
namespace {

using json::Json;

DictationRecord sampleRecord() {
  DictationRecord r;
  r.id = Uuid::random();
  r.createdAt = fromSecondsSince1970(1767225600);
  r.rawText = "äh hallo welt";
  r.finalText = "Hallo Welt.";
  r.modeID = "mode.standard";
  r.modeName = "Standard";
  r.audioDurationSeconds = 2.5;
  r.asrMs = 120;
  r.llmMs = 340;
  r.engineName = "Optimal (Empfohlen)";
  return r;
}

TEST(Settings, EmptyObjectGivesDefaultsAndWritesSeventeenKeys) {
  MurvelSettings s = MurvelSettings::fromJson(Json::object());
  EXPECT_EQ(s, MurvelSettings{});
  EXPECT_EQ(s.selectedModeID, "mode.standard");
  EXPECT_EQ(s.activeEngine, LocalLLMEngineID::mlxGemma3_4B);
  Json j = s.toJson();
  EXPECT_EQ(j.size(), 17u);
  EXPECT_FALSE(j.contains("preferredInputDeviceUID"));
  EXPECT_EQ(j["language"], "auto");
  EXPECT_EQ(j["outputLanguage"], "sameAsSpoken");
  EXPECT_EQ(j["activeEngine"], "mlx-community/gemma-3-4b-it-qat-4bit");
}

TEST(Settings, DecodingTable) {
  struct Row { const char* json; bool fails; };
  const Row rows[] = {
      {R"({"autoPaste": null})", false},
      {R"({"autoPaste": "true"})", true},
      {R"({"autoPaste": 1})", true},
      {R"({"hotkey": "capsLock"})", true},
      {R"({"hudPosition": 0})", true},
      {R"({"language": "German"})", true},
      {R"({"activeEngine": "mlx-community/Llama-9-4bit"})", true},
      {R"({"audioRetention": "days14"})", true},
      {R"({"outputLanguage": "klingon"})", false},
      {R"({"outputLanguage": 3})", true},
      {R"({"selectedModeID": 3})", true},
      {R"({"preferredInputDeviceUID": false})", true},
      {R"({"unknownKey": [1, 2, 3]})", false},
  };
  for (const Row& r : rows) {
    if (r.fails)
      EXPECT_THROW(MurvelSettings::fromJson(json::parse(r.json)), json::DecodeError) << r.json;
    else
      EXPECT_NO_THROW(MurvelSettings::fromJson(json::parse(r.json))) << r.json;
  }
  EXPECT_TRUE(MurvelSettings::fromJson(json::parse(R"({"autoPaste": null})")).autoPaste);
  EXPECT_FALSE(MurvelSettings::fromJson(json::parse(R"({"muteAudioWhileRecording": null})")).muteAudioWhileRecording);
  EXPECT_EQ(MurvelSettings::fromJson(json::parse(R"({"selectedModeID": ""})")).selectedModeID, "");
  EXPECT_TRUE(MurvelSettings::fromJson(json::parse(R"({"outputLanguage": "auto"})")).outputLanguage.isSameAsSpoken());
}

TEST(Settings, RoundTripKeepsEveryValue) {
  MurvelSettings s;
  s.hotkey = HotkeyChoice::optionSpace;
  s.hudPosition = HUDPosition::topNotch;
  s.language = LanguagePreference::greek;
  s.outputLanguage = OutputLanguagePreference::translate(LanguagePreference::english);
  s.activeEngine = LocalLLMEngineID::fastCleanOnly;
  s.autoRouteByApp = false;
  s.selectedModeID = "custom.1";
  s.autoPaste = s.enableLiveStreamingInsert = s.restoreClipboard = s.playSoundCues = false;
  s.enableCommandMode = s.showDockIcon = s.enableICloudSync = false;
  s.preferredInputDeviceUID = "alsa_input.usb-mic";
  s.muteAudioWhileRecording = s.hasCompletedOnboarding = true;
  s.audioRetention = AudioRetentionPolicy::days30;
  EXPECT_EQ(MurvelSettings::fromJson(json::parse(json::dump(s.toJson()))), s);
  MurvelSettings noDevice = s;
  noDevice.preferredInputDeviceUID.reset();
  EXPECT_NE(noDevice, s);
}

TEST(DictationRecordTest, RoundTripAndOptionalKeys) {
  DictationRecord r = sampleRecord();
  Json j = r.toJson();
  EXPECT_EQ(j.size(), 11u);
  for (const char* k : {"appName", "appBundleID", "selectedInput", "audioFileName"}) EXPECT_FALSE(j.contains(k));
  EXPECT_EQ(j["createdAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(DictationRecord::fromJson(j), r);

  r.appName = "Slack";
  r.appBundleID = "slack";
  r.selectedInput = "markiert";
  r.audioFileName = r.id.str() + ".wav";
  r.wasCommandMode = true;
  EXPECT_EQ(DictationRecord::fromJson(json::parse(json::dump(r.toJson()))), r);

  Json nullFile = r.toJson();
  nullFile["audioFileName"] = nullptr;
  EXPECT_EQ(DictationRecord::fromJson(nullFile).audioFileName, std::nullopt);
  for (const char* k : {"engineName", "wasCommandMode", "id", "createdAt", "asrMs"}) {
    Json missing = r.toJson();
    missing.erase(k);
    EXPECT_THROW(DictationRecord::fromJson(missing), json::DecodeError) << k;
  }
  Json fractional = r.toJson();
  fractional["llmMs"] = 1.5;
  EXPECT_THROW(DictationRecord::fromJson(fractional), json::DecodeError);
}

TEST(DictationRecordTest, DerivedValuesEqualityAndNonFiniteDuration) {
  DictationRecord r = sampleRecord();
  EXPECT_EQ(r.totalMs(), 460);
  r.finalText = "  eins   zwei\ndrei\u00A0 vier  ";
  EXPECT_EQ(r.wordCount(), 4u);
  r.finalText = " \n\t ";
  EXPECT_EQ(r.wordCount(), 0u);
  r.finalText = "";
  EXPECT_EQ(r.wordCount(), 0u);

  DictationRecord other = r;
  other.llmMs += 1;
  EXPECT_NE(other, r);
  EXPECT_NE(std::hash<DictationRecord>{}(other), std::hash<DictationRecord>{}(r));

  r.audioDurationSeconds = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NO_THROW(json::dump(r.toJson()));
  EXPECT_EQ(r.toJson()["audioDurationSeconds"], 0.0);
}

TEST(WorkspaceDocument, MissingAndNullKeysTakeNewWorkspaceValues) {
  MurvelWorkspaceData fresh;
  EXPECT_EQ(MurvelWorkspaceData::fromJson(Json::object()), fresh);
  MurvelWorkspaceData nulls = MurvelWorkspaceData::fromJson(json::parse(
      R"({"dictionary": null, "modes": null, "snippets": null, "settings": null, "history": null,
          "schemaVersion": null, "deletedModeIDs": null})"));
  EXPECT_EQ(nulls, fresh);
  EXPECT_EQ(fresh.schemaVersion, 2);
  EXPECT_EQ(fresh.modes.size(), 5u);
  EXPECT_EQ(fresh.dictionary.size(), 4u);
  EXPECT_EQ(fresh.snippets.size(), 2u);
}

TEST(WorkspaceDocument, PresentKeysAreStrictAndEmptyListsStayEmpty) {
  MurvelWorkspaceData w = MurvelWorkspaceData::fromJson(json::parse(R"({"dictionary": [], "modes": []})"));
  EXPECT_TRUE(w.dictionary.empty());
  EXPECT_TRUE(w.modes.empty());

  Json good = MurvelWorkspaceData{}.toJson();
  good["history"] = Json::array({sampleRecord().toJson()});
  EXPECT_NO_THROW(MurvelWorkspaceData::fromJson(good));

  struct Row { const char* key; Json value; };
  Json badRecord = sampleRecord().toJson();
  badRecord["id"] = "12345";
  const Row rows[] = {
      {"schemaVersion", "2"},
      {"schemaVersion", 2.5},
      {"settings", Json::array()},
      {"settings", {{"activeEngine", "later-engine"}}},
      {"modes", Json::object()},
      {"dictionary", Json::array({{{"id", Uuid::random().str()}, {"written", "x"}}})},
      {"history", Json::array({sampleRecord().toJson(), badRecord})},
      {"meetings", "none"},
      {"deletedModeIDs", Json::array({"a", 1})},
      {"deletedSnippetTriggers", true},
  };
  for (const Row& r : rows) {
    Json doc = good;
    doc[r.key] = r.value;
    EXPECT_THROW(MurvelWorkspaceData::fromJson(doc), json::DecodeError) << r.key << " " << r.value.dump();
  }
}

TEST(WorkspaceDocument, WritesAllTenKeysAndCarriesTheSchemaVersion) {
  Json j = MurvelWorkspaceData{}.toJson();
  EXPECT_EQ(j.size(), 10u);
  for (const char* k : {"history", "meetings", "deletedModeIDs", "deletedDictionaryKeys", "deletedSnippetTriggers"})
    EXPECT_EQ(j[k], Json::array()) << k;
  MurvelWorkspaceData seven = MurvelWorkspaceData::fromJson(json::parse(R"({"schemaVersion": 7, "extra": 1})"));
  EXPECT_EQ(seven.schemaVersion, 7);
  Json out = seven.toJson();
  EXPECT_EQ(out["schemaVersion"], 7);
  EXPECT_FALSE(out.contains("extra"));
}

TEST(WorkspaceDocument, HistoryKeepsTheNewest250) {
  MurvelWorkspaceData w;
  std::vector<Uuid> ids;
  for (int i = 0; i < 260; ++i) {
    DictationRecord r = sampleRecord();
    ids.push_back(r.id);
    w.insertDictation(r);
  }
  ASSERT_EQ(w.history.size(), 250u);
  EXPECT_EQ(w.history.front().id, ids.back());
  EXPECT_EQ(w.history.back().id, ids[10]);
}

}  // namespace
}  // namespace murvel
