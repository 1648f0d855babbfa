#define MURVEL_DEFINE_NO_REPLACE_RENAME
#include "fakes/no_replace_rename.h"

#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "kit/core/link/keyboard_preferences.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

class KeyboardPreferencesTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("prefs-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  GroupDefaults defaults() const { return GroupDefaults(dir_ / "Preferences" / "group.json"); }
  KeyboardPreferences prefs() const { return KeyboardPreferences(defaults()); }
  std::string fileText() const { return murvel::readFile(defaults().file()).value_or(""); }
  fs::path dir_;
};

murvel::TimePoint t0() { return murvel::TimePoint(std::chrono::seconds(1704873600)); }

TEST_F(KeyboardPreferencesTest, WithoutAStoreEverythingIsDefault) {
  KeyboardPreferences none(std::nullopt);
  none.setProfileID("mail");
  none.setKeyHaptics(false);
  none.reportAppearance(true, t0());
  none.setTone(Tone::polite, "privat");
  EXPECT_EQ(none.profileID(), std::nullopt);
  EXPECT_TRUE(none.keyHaptics());
  EXPECT_FALSE(none.hasFullAccess());
  EXPECT_FALSE(none.hasAppeared());
  EXPECT_EQ(none.tone("privat"), std::nullopt);
  QuorvinData data;
  Profile p = none.dictationProfile(data);
  EXPECT_EQ(p.id, "privat");
  EXPECT_EQ(p.tone, data.profile(std::string("privat"))->tone);
}

TEST_F(KeyboardPreferencesTest, PropertiesReadAndWriteTheirKeys) {
  auto p = prefs();
  EXPECT_TRUE(p.keyHaptics());
  p.setKeyHaptics(false);
  EXPECT_FALSE(p.keyHaptics());
  p.setOutputLanguageCode("en");
  EXPECT_EQ(p.outputLanguageCode(), "en");
  p.setOutputLanguageCode("");
  EXPECT_EQ(p.outputLanguageCode(), std::nullopt);
  EXPECT_EQ(fileText().find("keyboardOutputLanguageCode"), std::string::npos);
  p.setProfileID("");
  EXPECT_EQ(p.profileID(), "");
  p.setProfileID(std::nullopt);
  EXPECT_EQ(p.profileID(), std::nullopt);
  p.setPreparedBuild("42");
  EXPECT_EQ(p.preparedBuild(), "42");
  p.setSessionHandledAt(t0());
  p.setFellBackAt(t0());
  EXPECT_EQ(p.sessionHandledAt(), t0());
  p.forgetSessionMarks();
  EXPECT_EQ(p.sessionHandledAt(), std::nullopt);
  EXPECT_EQ(p.fellBackAt(), std::nullopt);
  // A value of the wrong type reads as the default.
  defaults().set(KeyboardPreferences::keyHapticsKey, "ja");
  EXPECT_TRUE(p.keyHaptics());
  defaults().set(KeyboardPreferences::sessionHandledKey, "gestern");
  EXPECT_EQ(p.sessionHandledAt(), std::nullopt);
}

TEST_F(KeyboardPreferencesTest, Appearance) {
  auto p = prefs();
  EXPECT_FALSE(p.hasAppeared());
  p.reportAppearance(false, t0());
  EXPECT_TRUE(p.hasAppeared());
  EXPECT_FALSE(p.hasFullAccess());
  fs::remove(defaults().file());
  defaults().set(KeyboardPreferences::fullAccessKey, true);
  EXPECT_TRUE(p.hasAppeared());
  EXPECT_TRUE(p.hasFullAccess());
}

TEST_F(KeyboardPreferencesTest, Tones) {
  auto p = prefs();
  p.setTone(std::nullopt, "x");
  EXPECT_EQ(defaults().value(KeyboardPreferences::tonesKey), GroupDefaults::Json::object());
  p.setTone(Tone::polite, "privat");
  p.setTone(Tone::casual, "mail");
  EXPECT_EQ(p.tone("privat"), Tone::polite);
  defaults().update(KeyboardPreferences::tonesKey, [](std::optional<GroupDefaults::Json>& v) {
    (*v)["arbeit"] = "loud";
    (*v)["notizen"] = 7;
    return true;
  });
  EXPECT_EQ(p.tone("arbeit"), std::nullopt);
  EXPECT_EQ(p.tone("notizen"), std::nullopt);
  auto before = fileText();
  p.pruneTones({"privat", "mail", "arbeit", "notizen"});
  EXPECT_EQ(fileText(), before);  // nothing dropped, nothing written
  p.pruneTones({"privat"});
  EXPECT_EQ(p.tone("mail"), std::nullopt);
  EXPECT_EQ(p.tone("privat"), Tone::polite);
  p.pruneTones({});
  EXPECT_EQ(defaults().value(KeyboardPreferences::tonesKey), GroupDefaults::Json::object());
  QuorvinData data;
  p.setTone(Tone::clear, "privat");
  EXPECT_EQ(p.dictationProfile(data).tone, Tone::clear);
  EXPECT_NE(data.profile(std::string("privat"))->tone, Tone::clear);
  p.setProfileID("mail");
  p.setOutputLanguageCode("en");
  p.forgetChoices();
  EXPECT_EQ(p.profileID(), std::nullopt);
  EXPECT_EQ(p.tone("privat"), std::nullopt);
  EXPECT_EQ(p.outputLanguageCode(), std::nullopt);
}

TEST_F(KeyboardPreferencesTest, EffectiveProfile) {
  QuorvinData data;
  EXPECT_EQ(KeyboardPreferences::effectiveProfile(std::string("mail"), data).id, "mail");
  EXPECT_EQ(KeyboardPreferences::effectiveProfile(std::string("gone"), data).id, "privat");
  data.settings.selection = ProfileSelection::profile("arbeit");
  EXPECT_EQ(KeyboardPreferences::effectiveProfile(std::string("gone"), data).id, "arbeit");
  EXPECT_EQ(KeyboardPreferences::effectiveProfile(std::nullopt, data).id, "arbeit");
  data.settings.selection = ProfileSelection::automatic();
  data.profiles.erase(data.profiles.begin());  // no "privat" in the data
  Profile p = KeyboardPreferences::effectiveProfile(std::string("gone"), data);
  EXPECT_EQ(p.id, "privat");
  EXPECT_TRUE(p.isStarter);
}

TEST_F(KeyboardPreferencesTest, AnUnreadableFileIsSetAside) {
  fs::create_directories(defaults().file().parent_path());
  { std::ofstream(defaults().file()) << "{kaputt"; }
  auto p = prefs();
  EXPECT_TRUE(p.keyHaptics());
  p.setKeyHaptics(false);
  EXPECT_FALSE(p.keyHaptics());
  fs::path aside = defaults().file();
  aside += ".unreadable";
  EXPECT_EQ(murvel::readFile(aside), "{kaputt");

  // A second damaged file goes beside the first copy, never over it.
  { std::ofstream(defaults().file()) << "[wieder kaputt"; }
  p.setKeyHaptics(true);
  EXPECT_TRUE(p.keyHaptics());
  EXPECT_EQ(murvel::readFile(aside), "{kaputt");
  fs::path second = defaults().file();
  second += ".unreadable-2";
  EXPECT_EQ(murvel::readFile(second), "[wieder kaputt");
}

// Without a no-replace rename (NFS, some FUSE mounts) the copy is made by link and
// unlink; the preferences do not stay stuck refusing every write.
TEST_F(KeyboardPreferencesTest, AnUnreadableFileIsSetAsideWhereRenameCannotRefuseToReplace) {
  murvel::testing::NoReplaceRenameUnsupported unsupported;
  fs::create_directories(defaults().file().parent_path());
  { std::ofstream(defaults().file()) << "{kaputt"; }
  auto p = prefs();
  p.setKeyHaptics(false);
  EXPECT_FALSE(p.keyHaptics());
  fs::path aside = defaults().file();
  aside += ".unreadable";
  EXPECT_EQ(murvel::readFile(aside), "{kaputt");
}

}  // namespace
}  // namespace quorvin
