/*
 * Checks the store's records as plain values, without files: decoding from JSON, encoding back,
 * defaults and the small rules computed from them. Some records are tolerant and replace a bad
 * field with its default, while others are strict and throw DecodeError, and the tests pin down
 * which field behaves how. The last tests cover the boot record, a reduced form of the data, and
 * the migrator, which raises older JSON to the current schema.
 */
#include <gtest/gtest.h>

#include "kit/core/foundation/l10n.h"
#include "kit/core/store/quorvin_data.h"

namespace quorvin {
namespace {

using kitjson::Json;
using namespace std::chrono_literals;
namespace mj = murvel::json;

// Dereferences the parse result unchecked, so pass only valid ISO dates.
TimePoint at(const char* iso) { return *murvel::parseIsoDate(iso); }

class RecordsTest : public ::testing::Test {
protected:
  // Lives as long as each test, so the expected texts are German unless a test sets another
  // language itself.
  L10n::TaskLanguage german_{"de"};
};

TEST_F(RecordsTest, CustomAndStarterProfiles) {
  Profile a = Profile::custom("Kunde", Tone::polite, Goal::insert, {"org.kde.kmail2"});
  Profile b = Profile::custom("Kunde", Tone::polite, Goal::insert, {});
  // The prefix has seven characters and eight hex digits follow, which makes 15. The digits differ
  // between two profiles with the same name.
  EXPECT_EQ(a.id.size(), 15u);
  EXPECT_EQ(a.id.substr(0, 7), "custom-");
  EXPECT_EQ(a.id.find_first_not_of("0123456789abcdef", 7), std::string::npos);
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(a.polish);
  EXPECT_TRUE(a.spellings.empty());
  EXPECT_EQ(a.starterDefault(), std::nullopt);
  ASSERT_EQ(Profile::starters().size(), 4u);
  // The default is found although the tone has changed, so the comparison is not by content; this
  // is how an edited starter gets back to its original.
  Profile changed = Profile::starters()[1];
  changed.tone = Tone::casual;
  EXPECT_EQ(changed.starterDefault(), Profile::starters()[1]);
  EXPECT_EQ(Profile::starters()[3].goal, Goal::fileInApps);
}

TEST_F(RecordsTest, ProfileDecodingIsTolerant) {
  // Only the id is required. Everything else has a default, and polish is true unless the JSON
  // holds a real false.
  Profile p = Profile::fromJson(Json{{"id", "x"}});
  EXPECT_EQ(p, (Profile{"x", "", Tone::original, Goal::insert, "de-DE", false, {}, std::nullopt, true, {}}));
  EXPECT_TRUE(Profile::fromJson(Json{{"id", "x"}, {"polish", nullptr}}).polish);
  EXPECT_TRUE(Profile::fromJson(Json{{"id", "x"}, {"polish", "no"}}).polish);
  EXPECT_FALSE(Profile::fromJson(Json{{"id", "x"}, {"polish", false}}).polish);
  EXPECT_EQ(Profile::fromJson(Json{{"id", "x"}, {"tone", "loud"}}).tone, Tone::original);
  // This word lacks fromContacts. One bad element empties the whole list instead of being skipped,
  // and the same goes for the number among the bundle ids below.
  Json spellings = Json::array({Json{{"id", Uuid::random().str()}, {"text", "a"}}});
  EXPECT_TRUE(Profile::fromJson(Json{{"id", "x"}, {"spellings", spellings}}).spellings.empty());
  EXPECT_TRUE(Profile::fromJson(Json{{"id", "x"}, {"appBundleIDs", Json::array({"a", 1})}}).appBundleIDs.empty());
  EXPECT_THROW(Profile::fromJson(Json{{"name", "x"}}), mj::DecodeError);
  Profile full = Profile::starters()[0];
  full.siriPhrase = "Los";
  full.spellings.push_back(Word{Uuid::random(), "Quinoa", false, "kinoa", at("2026-01-01T00:00:00Z")});
  EXPECT_EQ(Profile::fromJson(full.toJson()), full);
}

TEST_F(RecordsTest, DictationDecoding) {
  TimePoint now = at("2026-03-10T12:00:00Z");
  // The second argument supplies the creation time when the JSON has none. The original falls back
  // to the text, and each decoding without an id draws a new one.
  Dictation a = Dictation::fromJson(Json{{"text", "Hallo"}}, now);
  Dictation b = Dictation::fromJson(Json{{"text", "Hallo"}}, now);
  EXPECT_EQ(a.original, "Hallo");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.createdAt, now);
  EXPECT_EQ(a.goal, Goal::insert);
  EXPECT_EQ(a.origin, DictationOrigin::app);
  EXPECT_EQ(a.duration, 0);
  EXPECT_FALSE(a.unpolished || a.tone || a.copied || a.language || a.profileID || a.sourceAppName);
  // The text is the one field without a default.
  EXPECT_THROW(Dictation::fromJson(Json{{"original", "x"}}, now), mj::DecodeError);

  Dictation d(Uuid::random(), "Text", "Roh", "mail", Goal::assistant, at("2026-03-01T09:30:00Z"), "Kate", 3.5,
              DictationOrigin::keyboard, Tone::clear);
  d.language = "de";
  d.copied = true;
  EXPECT_EQ(Dictation::fromJson(kitjson::decode(kitjson::encode(d.toJson())), now), d);
  Json noLanguage = Dictation(d.id, "x", std::nullopt, std::nullopt, Goal::insert, now, std::nullopt, 0,
                              DictationOrigin::app, std::nullopt)
                        .toJson();
  // An absent language is left out of the JSON rather than written as null.
  EXPECT_FALSE(noLanguage.contains("language"));
  // Whole seconds survive the store's coders; a fraction does not.
  Dictation fraction = d;
  fraction.createdAt += 250ms;
  EXPECT_NE(Dictation::fromJson(fraction.toJson(), now), fraction);
  // JSON has no way to write NaN, so encoding has to throw.
  d.duration = std::nan("");
  EXPECT_THROW(d.toJson(), mj::EncodeError);
}

TEST_F(RecordsTest, WordsAreStrict) {
  Uuid id = Uuid::random();
  // Unlike in profiles, nothing is replaced by a default here: fromContacts must be present, and
  // the optional heard must be a string if it is there.
  EXPECT_NO_THROW(Word::fromJson(Json{{"id", id.str()}, {"text", "a"}, {"fromContacts", false}}));
  EXPECT_THROW(Word::fromJson(Json{{"id", id.str()}, {"text", "a"}}), mj::DecodeError);
  EXPECT_THROW(Word::fromJson(Json{{"id", id.str()}, {"text", "a"}, {"fromContacts", false}, {"heard", 3}}),
               mj::DecodeError);
}

TEST_F(RecordsTest, ProfileSelectionShapes) {
  for (const ProfileSelection& s : {ProfileSelection::automatic(), ProfileSelection::profile("mail")})
    EXPECT_EQ(ProfileSelection::fromJson(s.toJson()), s);
  // The single key names the case, and its object holds the value under _0, or nothing for
  // automatic. Stored data depends on this shape.
  EXPECT_EQ(ProfileSelection::automatic().toJson().dump(), R"({"automatic":{}})");
  EXPECT_EQ(ProfileSelection::profile("x").toJson().dump(), R"({"profile":{"_0":"x"}})");
  // No key, two keys, a profile without its value, and a payload that is not an object.
  for (const char* bad : {"{}", R"({"automatic":{},"profile":{"_0":"x"}})", R"({"profile":{}})", R"({"automatic":1})"}) {
    try {
      ProfileSelection::fromJson(kitjson::decode(bad));
      // Reached only if decoding did not throw. It records the failure and lets the loop try the
      // other texts.
      ADD_FAILURE() << bad;
    } catch (const mj::DecodeError&) {
    }
  }
  try {
    ProfileSelection::fromJson(Json::object());
  } catch (const mj::DecodeError& e) {
    EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
  }
}

TEST_F(RecordsTest, TonesAndTexts) {
  EXPECT_EQ(writtenTone(nullptr), Tone::original);
  Profile p = Profile::custom("X", Tone::polite, Goal::insert, {});
  EXPECT_EQ(writtenTone(&p), Tone::polite);
  // With polishing off the profile's tone is ignored, and the text counts as original.
  p.polish = false;
  EXPECT_EQ(writtenTone(&p), Tone::original);
  // Original is a valid tone but is not offered as a choice.
  EXPECT_EQ(toneChoices(), (std::vector<Tone>{Tone::casual, Tone::clear, Tone::polite}));
  EXPECT_EQ(toneFromRaw("Casual"), std::nullopt);

  Profile custom = Profile::custom("Kunde", Tone::original, Goal::insert, {});
  // Sample and detail line present a custom profile with the original tone as clear, while the
  // summary still says Original.
  EXPECT_EQ(custom.sample(), example(Tone::clear));
  EXPECT_EQ(custom.detailLine(), "Ton: Klar");
  EXPECT_EQ(custom.summary(), "Original \u00B7 Einfügen");
  // An empty phrase counts as none, so the sentence is built from the name.
  custom.siriPhrase = "";
  EXPECT_EQ(custom.siriSentence(), "Diktieren mit Kunde");
  EXPECT_EQ(Profile::starters()[2].displayName(), "Arbeit");
  EXPECT_NE(Profile::starters()[2].sample(), "profile.arbeit.sample");
  // Takes over from the fixture's German for the rest of the test.
  L10n::TaskLanguage english("en");
  EXPECT_EQ(Profile::starters()[2].displayName(), "Work");
}

// Keys built from a starter's id exist in both tables.
TEST_F(RecordsTest, StarterTextKeysExist) {
  // The keys are put together at run time, so a starter with a new id needs both entries in both
  // tables.
  for (const char* lang : {"de", "en"})
    for (const Profile& p : Profile::starters()) {
      EXPECT_TRUE(L10n::table(lang)->count("profile." + p.id)) << lang << p.id;
      EXPECT_TRUE(L10n::table(lang)->count("profile." + p.id + ".sample")) << lang << p.id;
    }
}

TEST_F(RecordsTest, SettingsDecoding) {
  Settings empty = Settings::fromJson(Json::object());
  Settings expected;
  // Decoding an empty object gives the default settings except for these two flags, which are then
  // on.
  expected.onboardingDone = true;
  expected.historyRetentionChosen = true;
  EXPECT_EQ(empty, expected);
  // A stored retention without its own flag decides the flag: forever counts as not chosen, and an
  // unknown value becomes seven days and counts as chosen.
  EXPECT_FALSE(Settings::fromJson(Json{{"historyRetention", "forever"}}).historyRetentionChosen);
  Settings other = Settings::fromJson(Json{{"historyRetention", "yearly"}});
  EXPECT_EQ(other.historyRetention, HistoryRetention::sevenDays);
  EXPECT_TRUE(other.historyRetentionChosen);
  // An empty string is a proper value and is kept; a number has the wrong type and gives the
  // default.
  EXPECT_EQ(Settings::fromJson(Json{{"languageCode", ""}}).languageCode, "");
  EXPECT_EQ(Settings::fromJson(Json{{"languageCode", 5}}).languageCode, "de-DE");
  EXPECT_TRUE(Settings::fromJson(Json{{"onboardingDone", nullptr}}).onboardingDone);
  EXPECT_EQ(Settings::fromJson(Json{{"onboardingStep", "3"}}).onboardingStep, 0);
  EXPECT_EQ(Settings::fromJson(Json{{"notifications", Json::array()}}).notifications, NotificationPrefs());
  // The unknown origin costs only the visit. The rest of the setup is still decoded, so one step
  // counts as done.
  Json setup = {{"triedDictation", true}, {"keyboardSettingsVisit", {{"origin", "elsewhere"}, {"at", "2026-03-01T00:00:00Z"}}}};
  SetupProgress s = Settings::fromJson(Json{{"setup", setup}}).setup;
  EXPECT_TRUE(s.triedDictation);
  EXPECT_FALSE(s.keyboardEnabled);
  EXPECT_EQ(s.keyboardSettingsVisit, std::nullopt);
  EXPECT_EQ(s.completedCount(), 1);
  EXPECT_THROW(Settings::fromJson(Json::array()), mj::DecodeError);
  Settings round;
  EXPECT_FALSE(round.toJson().contains("remindersListID"));
  EXPECT_EQ(Settings::fromJson(round.toJson()), round);
}

TEST_F(RecordsTest, ChecklistVisitAndLanguages) {
  SetupProgress s;
  // These two flags add nothing to the count; the three set below complete the checklist.
  s.backTapSet = s.controlCenterSet = true;
  EXPECT_EQ(s.completedCount(), 0);
  s.triedDictation = s.keyboardEnabled = s.actionButtonSet = true;
  EXPECT_EQ(s.completedCount(), SetupProgress::total);
  TimePoint now = at("2026-03-10T12:00:00Z");
  auto visit = [&](std::chrono::milliseconds ago) { return KeyboardSettingsVisit{KeyboardSettingsVisit::Origin::start, now - ago}; };
  EXPECT_TRUE(visit(0ms).isFresh(now));
  // The limit is 30 minutes, or 1800000 ms, and is itself no longer fresh. A visit dated in the
  // future is not fresh either.
  EXPECT_TRUE(visit(1799900ms).isFresh(now));
  EXPECT_FALSE(visit(1800000ms).isFresh(now));
  EXPECT_FALSE(visit(-1000ms).isFresh(now));
  EXPECT_EQ(SpeechLanguage::all().size(), 25u);
  EXPECT_EQ(SpeechLanguage::named("de-DE")->name, "Deutsch");
  // Codes must match exactly, including case and region.
  EXPECT_EQ(SpeechLanguage::named("DE-de"), std::nullopt);
  EXPECT_EQ(SpeechLanguage::named("de"), std::nullopt);
}

TEST_F(RecordsTest, DataRecordDecodingAndHelpers) {
  EXPECT_EQ(QuorvinData::fromJson(Json::object()), QuorvinData());
  // An empty list is respected, but a list with an unreadable element brings back the starters.
  EXPECT_TRUE(QuorvinData::fromJson(Json{{"profiles", Json::array()}}).profiles.empty());
  EXPECT_EQ(QuorvinData::fromJson(Json{{"profiles", Json::array({1})}}).profiles, Profile::starters());
  EXPECT_TRUE(QuorvinData::fromJson(Json{{"dictations", "x"}}).dictations.empty());
  EXPECT_THROW(QuorvinData::fromJson(Json::array()), mj::DecodeError);
  QuorvinData a, b;
  // This field takes part in the comparison but is never written, so it does not outlive the
  // process.
  b.lastUnsaved = Dictation();
  EXPECT_NE(a, b);
  EXPECT_FALSE(b.toJson().contains("lastUnsaved"));

  TimePoint now = at("2026-03-10T12:00:00Z");
  auto make = [&](const char* t, TimePoint c) {
    return Dictation(Uuid::random(), t, std::nullopt, std::nullopt, Goal::insert, c, std::nullopt, 0, DictationOrigin::app,
                     std::nullopt);
  };
  QuorvinData d;
  // A text of nothing but white space is refused, and add reports that with false.
  EXPECT_FALSE(d.add(make(" \n", now)));
  Dictation keep = make("bleibt", now - 604800s), drop = make("geht", now - 604801s);
  EXPECT_TRUE(d.add(keep));
  EXPECT_TRUE(d.add(drop));
  EXPECT_TRUE(d.add(keep));  // the same id is appended again
  // Of the three entries, the one a second older than seven days goes. The other two share an id
  // and both stay, because add does not look for duplicates.
  d.applyRetention(now);
  EXPECT_EQ(d.dictations.size(), 2u);
  d.dictations = {make("1", now), make("2", now), make("3", now)};
  // The stored order is kept, first entry first.
  auto recent = d.recent();
  EXPECT_EQ(recent[0].text + recent[1].text + recent[2].text, "123");
  EXPECT_EQ(d.profile(std::nullopt), nullptr);
  EXPECT_NE(d.profile("mail"), nullptr);
  EXPECT_EQ(d.profile("MAIL"), nullptr);
}

TEST_F(RecordsTest, BootRecord) {
  QuorvinData d;
  d.settings.selection = ProfileSelection::profile("x");
  d.settings.setup.quickStartProfile = ProfileSelection::profile("x");
  // The boot record carries only profiles that the two selections refer to, and an unknown id adds
  // none.
  EXPECT_TRUE(QuorvinBoot(d, 1).profiles.empty());  // no profile "x"
  d.profiles.push_back(Profile{"x", "X", Tone::casual, Goal::insert, "de-DE", false, {}, std::nullopt, true, {}});
  // Both selections name x, yet it appears once. With a second id below there are two, the
  // selected profile first.
  EXPECT_EQ(QuorvinBoot(d, 1).profiles.size(), 1u);
  d.settings.setup.quickStartProfile = ProfileSelection::profile("mail");
  QuorvinBoot boot(d, std::nullopt);
  ASSERT_EQ(boot.profiles.size(), 2u);
  EXPECT_EQ(boot.profiles[0].id, "x");
  EXPECT_EQ(QuorvinBoot::fromJson(boot.toJson()), boot);
  EXPECT_FALSE(boot.toJson().contains("revision"));
  // The boot record is strict about this field: leaving it out throws instead of assuming a
  // default.
  Json noHistory = boot.toJson();
  noHistory.erase("historyEnabled");
  EXPECT_THROW(QuorvinBoot::fromJson(noHistory), mj::DecodeError);

  QuorvinBoot values;
  values.languageCode = "en-US";
  values.profiles = {{"arbeit", true, Tone::casual, false, Goal::assistant},
                     {"gone-starter", true, Tone::polite, true, Goal::insert},
                     {"custom-1", false, Tone::polite, true, Goal::fileInApps}};
  // Rebuilds full data from the reduced record. The values for arbeit are laid over the starter at
  // index 2, which keeps its name. An unknown id marked as a starter is dropped. The custom
  // profile is appended as the fifth, under a fixed name because the record holds none.
  QuorvinData substitute(values);
  EXPECT_EQ(substitute.settings.languageCode, "en-US");
  ASSERT_EQ(substitute.profiles.size(), 5u);
  EXPECT_EQ(substitute.profiles[2].tone, Tone::casual);
  EXPECT_EQ(substitute.profiles[2].name, "Arbeit");
  EXPECT_EQ(substitute.profiles[4].id, "custom-1");
  EXPECT_EQ(substitute.profiles[4].name, "Gesperrtes Profil");
}

TEST_F(RecordsTest, Migrator) {
  Json three = {{"schemaVersion", 3}, {"a", 1}};
  try {
    Migrator::migrate(three);
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::unsupportedSchema(3));
  }
  // The refusal of a newer schema must leave the JSON untouched.
  EXPECT_EQ(three, (Json{{"schemaVersion", 3}, {"a", 1}}));
  // A version that is absent, a string, zero or a fraction counts as old and is set to 2.
  for (Json start : {Json::object(), Json{{"schemaVersion", "2"}}, Json{{"schemaVersion", 0}}, Json{{"schemaVersion", 1.5}}}) {
    Migrator::migrate(start);
    EXPECT_EQ(start, (Json{{"schemaVersion", 2}}));
  }
  // A whole number written as 2.0 counts as version 2, and the other keys stay as they are.
  Json two = {{"schemaVersion", 2.0}, {"x", true}};
  Migrator::migrate(two);
  EXPECT_EQ(two, (Json{{"schemaVersion", 2.0}, {"x", true}}));
}

}  // namespace
}  // namespace quorvin
