#include "core/workspace/settings_enums.h"

#include <unordered_set>

#include <gtest/gtest.h>

namespace murvel {
namespace {

using json::Json;

template <class E>
void expectRawRoundTrip() {
  for (E v : allCases<E>()) {
    EXPECT_EQ(fromRawValue<E>(rawValue(v)), v) << rawValue(v);
    EXPECT_EQ(json::Coder<E>::decode(toJson(v), "x"), v);
  }
}

TEST(SettingsEnums, RawValuesRoundTripForEveryCase) {
  expectRawRoundTrip<HotkeyChoice>();
  expectRawRoundTrip<HUDPosition>();
  expectRawRoundTrip<LanguagePreference>();
  expectRawRoundTrip<AudioRetentionPolicy>();
  EXPECT_EQ(allCases<LanguagePreference>().size(), 26u);
  EXPECT_EQ(rawValue(LanguagePreference::automatic), "auto");
}

TEST(SettingsEnums, ConstructionFromRawIsExact) {
  EXPECT_FALSE(fromRawValue<HotkeyChoice>("RightOption"));
  EXPECT_FALSE(fromRawValue<HUDPosition>(""));
  EXPECT_FALSE(fromRawValue<LanguagePreference>("German"));
  EXPECT_FALSE(fromRawValue<LanguagePreference>("de"));
  EXPECT_FALSE(fromRawValue<AudioRetentionPolicy>("days 7"));
}

TEST(SettingsEnums, PlainEnumerationsDecodeStrictly) {
  for (const char* bad : {R"("German")", R"("")", R"("de")", "1", "true", "[]"})
    EXPECT_THROW(json::Coder<LanguagePreference>::decode(json::parse(bad), "language"), json::DecodeError) << bad;
  EXPECT_THROW(json::Coder<HotkeyChoice>::decode(Json("optionspace"), "hotkey"), json::DecodeError);
  EXPECT_THROW(json::Coder<AudioRetentionPolicy>::decode(Json(7), "audioRetention"), json::DecodeError);
}

TEST(SettingsEnums, HotkeyTextsNameLinuxKeys) {
  struct Row { HotkeyChoice v; const char* title; const char* badge; bool modifierOnly; };
  const Row rows[] = {
      {HotkeyChoice::rightOption, "Rechte Alt-Taste", "Alt Rechts", true},
      {HotkeyChoice::fnKey, "Rechte Strg-Taste", "Strg Rechts", true},
      {HotkeyChoice::rightCommand, "Rechte Super-Taste", "Super Rechts", true},
      {HotkeyChoice::optionSpace, "Strg + Alt + Leertaste", "Strg Alt Space", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(title(r.v), r.title);
    EXPECT_EQ(badge(r.v), r.badge);
    EXPECT_EQ(isModifierOnly(r.v), r.modifierOnly);
  }
  EXPECT_EQ(behaviorHint(HotkeyChoice::optionSpace), "Tippen zum Starten & Beenden.");
  EXPECT_EQ(behaviorHint(HotkeyChoice::fnKey), "Gedrückt halten zum Sprechen · Zweimal kurz tippen für Freihändig.");
}

TEST(SettingsEnums, LanguageAttributes) {
  EXPECT_EQ(shortCode(LanguagePreference::automatic), "AUTO");
  EXPECT_EQ(shortCode(LanguagePreference::greek), "EL");
  EXPECT_EQ(bcp47(LanguagePreference::automatic), "de-DE");
  EXPECT_EQ(bcp47(LanguagePreference::german), "de-DE");
  EXPECT_EQ(isoCode(LanguagePreference::automatic), "auto");
  EXPECT_EQ(englishName(LanguagePreference::automatic), "the spoken language");
  EXPECT_EQ(title(LanguagePreference::slovenian), "Slowenisch");
  EXPECT_EQ(bcp47(LanguagePreference::slovenian), "sl-SI");
  const auto& supported = supportedLanguages();
  ASSERT_EQ(supported.size(), 25u);
  EXPECT_EQ(supported.front(), LanguagePreference::german);
  EXPECT_EQ(supported.back(), LanguagePreference::maltese);
  for (auto l : supported) EXPECT_NE(l, LanguagePreference::automatic);
}

TEST(SettingsEnums, RetentionDays) {
  EXPECT_EQ(retentionDays(AudioRetentionPolicy::never), std::nullopt);
  EXPECT_EQ(retentionDays(AudioRetentionPolicy::days7), 7);
  EXPECT_EQ(retentionDays(AudioRetentionPolicy::days30), 30);
  EXPECT_EQ(title(AudioRetentionPolicy::days30), "30 Tage");
}

TEST(OutputLanguage, OptionsAndTexts) {
  const auto& options = OutputLanguagePreference::allOptions();
  ASSERT_EQ(options.size(), 26u);
  EXPECT_TRUE(options.front().isSameAsSpoken());
  EXPECT_EQ(options.back(), OutputLanguagePreference::translate(LanguagePreference::maltese));
  EXPECT_EQ(options.front().title(), "Wie gesprochen");
  EXPECT_EQ(OutputLanguagePreference::translate(LanguagePreference::english).title(), "→ Englisch");
  auto toAuto = OutputLanguagePreference::translate(LanguagePreference::automatic);
  EXPECT_EQ(toAuto.title(), "→ Automatisch (25 Sprachen)");
  EXPECT_EQ(toAuto.targetLanguage(), std::nullopt);
  EXPECT_EQ(OutputLanguagePreference::sameAsSpoken().targetLanguage(), std::nullopt);
  EXPECT_EQ(OutputLanguagePreference::translate(LanguagePreference::french).targetLanguage(),
            LanguagePreference::french);
  std::unordered_set<OutputLanguagePreference> unique(options.begin(), options.end());
  EXPECT_EQ(unique.size(), 26u);
}

TEST(OutputLanguage, JsonIsOneStringAndUnknownNamesFallBack) {
  EXPECT_EQ(OutputLanguagePreference::sameAsSpoken().toJson(), Json("sameAsSpoken"));
  EXPECT_EQ(OutputLanguagePreference::translate(LanguagePreference::german).toJson(), Json("german"));
  EXPECT_EQ(OutputLanguagePreference::translate(LanguagePreference::automatic).toJson(), Json("auto"));

  struct Row { const char* raw; OutputLanguagePreference expected; };
  const Row rows[] = {
      {"sameAsSpoken", OutputLanguagePreference::sameAsSpoken()},
      {"german", OutputLanguagePreference::translate(LanguagePreference::german)},
      {"maltese", OutputLanguagePreference::translate(LanguagePreference::maltese)},
      {"auto", OutputLanguagePreference::sameAsSpoken()},
      {"German", OutputLanguagePreference::sameAsSpoken()},
      {"de", OutputLanguagePreference::sameAsSpoken()},
      {"", OutputLanguagePreference::sameAsSpoken()},
  };
  for (const Row& r : rows) EXPECT_EQ(OutputLanguagePreference::fromJson(Json(r.raw)), r.expected) << r.raw;
  EXPECT_THROW(OutputLanguagePreference::fromJson(Json(1)), json::DecodeError);
  EXPECT_THROW(OutputLanguagePreference::fromJson(Json::object({{"translate", "german"}})), json::DecodeError);
}

}  // namespace
}  // namespace murvel
