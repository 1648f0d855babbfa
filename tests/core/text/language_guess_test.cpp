#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/fast_cleaner.h"
#include "core/text/language_recogniser.h"

namespace murvel {
namespace {

using FastCleaner::DetectedLanguage;

// Answers fixed hypotheses and counts how often it was asked.
class FixedRecogniser : public LanguageRecogniser {
public:
  explicit FixedRecogniser(std::vector<LanguageHypothesis> h) : hypotheses_(std::move(h)) {}
  std::vector<LanguageHypothesis> hypotheses(std::string_view, int maximum) const override {
    ++calls;
    auto out = hypotheses_;
    if (static_cast<int>(out.size()) > maximum) out.resize(maximum);
    return out;
  }
  mutable int calls = 0;

private:
  std::vector<LanguageHypothesis> hypotheses_;
};

TEST(DetectedLanguage, RawValues) {
  EXPECT_EQ(FastCleaner::rawValue(DetectedLanguage::german), "de");
  EXPECT_EQ(FastCleaner::rawValue(DetectedLanguage::english), "en");
  EXPECT_EQ(FastCleaner::rawValue(DetectedLanguage::other), "other");
  EXPECT_EQ(fromRawValue<DetectedLanguage>("de"), DetectedLanguage::german);
  EXPECT_EQ(fromRawValue<DetectedLanguage>("en"), DetectedLanguage::english);
  EXPECT_EQ(fromRawValue<DetectedLanguage>("other"), DetectedLanguage::other);
  for (const char* raw : {"DE", "german", "", "fr", "en "}) EXPECT_FALSE(fromRawValue<DetectedLanguage>(raw)) << raw;
}

TEST(LanguageGuess, ConcretePreferenceDecidesWithoutRecogniser) {
  FixedRecogniser english({{"en", 1.0}});
  struct Case { LanguagePreference preference; DetectedLanguage want; } cases[] = {
      {LanguagePreference::german, DetectedLanguage::german},
      {LanguagePreference::english, DetectedLanguage::english},
      {LanguagePreference::french, DetectedLanguage::other},
      {LanguagePreference::maltese, DetectedLanguage::other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FastCleaner::detectLanguage("the and you ich", c.preference, english), c.want);
  EXPECT_EQ(english.calls, 0);
}

TEST(LanguageGuess, MarkerWordsDecide) {
  // Names neither German nor English, so every tie below falls to German.
  FixedRecogniser french({{"fr", 1.0}});
  struct Case { const char* text; DetectedLanguage want; } cases[] = {
      {"Ich bin heute nicht da", DetectedLanguage::german},
      {"Can you send me the file please", DetectedLanguage::english},
      {"Grüße", DetectedLanguage::german},                   // umlaut bonus 2 against 0
      {"DIE Sache", DetectedLanguage::german},               // case does not matter
      {"the diesel", DetectedLanguage::english},             // "diesel" is not "die"
      {"I can't", DetectedLanguage::english},                // can + t
      {"ich2the3and", DetectedLanguage::english},            // digits split words
      {"the the the ich", DetectedLanguage::german},         // distinct words: 1 against 1, a tie
      {"Straße the and you", DetectedLanguage::english},     // bonus 2 against 3
      {"Straße the and", DetectedLanguage::german},          // bonus 2 against 2, a tie
      {"Fu\u0308r the and you please", DetectedLanguage::english},  // "für" + bonus 3 against 4
      {"Fu\u0308r the you", DetectedLanguage::german},      // a decomposed umlaut counts too: 3 against 2
  };
  for (const auto& c : cases)
    EXPECT_EQ(FastCleaner::detectLanguage(c.text, LanguagePreference::automatic, french), c.want) << c.text;
}

TEST(LanguageGuess, TieBreakByRecogniser) {
  struct Case { std::vector<LanguageHypothesis> hypotheses; DetectedLanguage want; } cases[] = {
      {{{"de", 0.30}, {"en", 0.20}}, DetectedLanguage::german},
      {{{"en", 0.30}, {"de", 0.20}}, DetectedLanguage::english},
      {{{"de", 0.25}, {"en", 0.25}}, DetectedLanguage::german},   // English not above German
      {{{"en", 0.25}}, DetectedLanguage::english},                // 0.25 is enough
      {{{"en", 0.24}}, DetectedLanguage::german},                 // below the threshold
      {{{"de", 0.10}, {"en", 0.20}}, DetectedLanguage::german},   // neither reaches 0.25
      {{{"nl", 0.90}, {"en", 0.26}, {"de", 0.05}}, DetectedLanguage::english},
      {{{"nl", 0.50}, {"fr", 0.30}, {"it", 0.10}, {"en", 0.9}}, DetectedLanguage::german},  // only the top three count
      {{}, DetectedLanguage::german},
  };
  for (const auto& c : cases) {
    FixedRecogniser r(c.hypotheses);
    // "ich" and "and": one marker word each.
    EXPECT_EQ(FastCleaner::detectLanguage("ich and", LanguagePreference::automatic, r), c.want);
    EXPECT_EQ(r.calls, 1);
  }
}

TEST(LanguageGuess, NoWordsIsATieToo) {
  FixedRecogniser english({{"en", 0.9}});
  EXPECT_EQ(FastCleaner::detectLanguage("Okay, Meeting Call", LanguagePreference::automatic, english),
            DetectedLanguage::english);
  EXPECT_EQ(FastCleaner::detectLanguage("", LanguagePreference::automatic, english), DetectedLanguage::english);
}

TEST(LanguageGuess, Cld2Recogniser) {
  Cld2LanguageRecogniser cld2;
  auto en = cld2.hypotheses("The quarterly meeting moved to next week because the budget review is not finished", 3);
  ASSERT_FALSE(en.empty());
  EXPECT_EQ(en[0].code, "en");
  EXPECT_GT(en[0].probability, 0.5);
  EXPECT_LE(en[0].probability, 1.0);
  auto de = cld2.hypotheses("Mittwoch passt", 3);
  ASSERT_FALSE(de.empty());
  EXPECT_EQ(de[0].code, "de");
  EXPECT_TRUE(cld2.hypotheses("", 3).empty());
  EXPECT_LE(cld2.hypotheses("Das ist eine kleine Mischung of English and Deutsch words", 1).size(), 1u);

  // Marker-free texts: the default recogniser breaks the tie.
  EXPECT_EQ(FastCleaner::detectLanguage("Meeting Call Update", LanguagePreference::automatic), DetectedLanguage::english);
  EXPECT_EQ(FastCleaner::detectLanguage("Mittwoch passt", LanguagePreference::automatic), DetectedLanguage::german);
}

TEST(NoiseTest, Table) {
  struct Case { const char* text; bool noise; } cases[] = {
      {"", true},
      {"  \n\t ", true},
      {"?!", true},
      {"Hmm... äh.", true},
      {"  ÄHM,  mhm!  ", true},
      {"um", true},
      {"Tja", true},
      {"pff\noh\u2028aha", true},
      {"hm okay", false},
      {"ähm ja", false},
      {"hmmmm", false},   // four m are not in the list
      {"Hallo.", false},
      {"m-m", true},      // split at the hyphen
  };
  for (const auto& c : cases) EXPECT_EQ(FastCleaner::isNoiseOrNonSpeech(c.text), c.noise) << c.text;
}

TEST(CleanDictationTest, Table) {
  const auto de = DetectedLanguage::german, en = DetectedLanguage::english, other = DetectedLanguage::other;
  const std::string longest = "A" + std::string(138, 'a') + ".";   // 140 characters
  const std::string tooLong = "A" + std::string(139, 'a') + ".";   // 141
  struct Case { std::string text; FastCleaner::DetectedLanguage language; bool clean; } cases[] = {
      {"Ja.", de, true},
      {"  Ja.\n", de, true},
      {"J", de, false},
      {".", de, false},
      {longest, de, true},
      {tooLong, de, false},
      {"ja.", de, false},                  // lower-case start
      {"1 Apfel reicht.", de, true},
      {"Das ist gut", de, false},          // no closing mark
      {"Kommst du?", de, true},
      {"Das ist gut.\nJa.", de, false},    // line break
      {"Das ist ist gut.", de, false},     // repeated word
      {"Das ist gut. Ist es?", de, true},
      {"Das kostet zwei Euro.", de, false},
      {"Das ist, ähm, gut.", de, false},
      {"Ähm.", de, false},
      {"Sorry, das war falsch.", de, false},
      {"Wir treffen uns um 3 Uhr.", de, true},
      {"See you um at noon.", en, false},
      {"See you um at noon.", other, true},
      {"I mean it.", en, false},
      {"Das ist rather gut.", de, false},  // phrases count in every language
      {"Treffen wir uns oder doch nicht?", de, false},
      {"Ich komme nicht weil ich krank bin.", de, false},
      {"Ich komme nicht, weil ich krank bin.", de, true},
      {"Ich komme nicht,  weil ich krank bin.", de, false},  // the second space follows a space
      {"Ich komme nicht WEIL ich krank bin.", de, false},
      {"Ich komme nicht weil ich krank bin.", en, true},
      {"Ich komme nicht weil ich krank bin.", other, true},
      {"Das ist gut aberwitzig.", de, true},  // "aber" must end at a word boundary
      {"Er fragt, ob wir kommen, aber ich weiß es nicht.", de, true},
      {"Er geht während ich bleibe.", de, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FastCleaner::isAlreadyCleanStandardDictation(c.text, c.language), c.clean)
        << c.text << " / " << FastCleaner::rawValue(c.language);
}

TEST(CleanDictationTest, LengthCountsCharacters) {
  std::string umlauts = "Ä";
  for (int i = 0; i < 138; ++i) umlauts += "ä";  // 2 bytes each
  EXPECT_TRUE(FastCleaner::isAlreadyCleanStandardDictation(umlauts + ".", DetectedLanguage::german));
  EXPECT_FALSE(FastCleaner::isAlreadyCleanStandardDictation(umlauts + "ä.", DetectedLanguage::german));
}

}  // namespace
}  // namespace murvel
