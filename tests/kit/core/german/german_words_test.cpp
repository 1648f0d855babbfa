#include <gtest/gtest.h>

#include "kit/core/german/german_words.h"

namespace quorvin::GermanWords {
namespace {

TEST(GermanWords, TableSizes) {
  struct Case {
    const Set& set;
    std::size_t size;
  } cases[] = {
      {articles(), 12},        {determiners(), 62},       {possessives(), 29},     {quantifiers(), 20},
      {prepositions(), 48},    {temporalPrepositions(), 4}, {localPrepositions(), 18}, {degreeWords(), 17},
      {personalPronouns(), 8}, {objectPronouns(), 10},    {negations(), 14},       {conjunctions(), 2},
      {clauseConjunctions(), 22}, {questionWords(), 15},  {timeAdverbs(), 19},     {weekdays(), 8},
      {months(), 12},          {units(), 46},             {discourseParticles(), 4}, {functionWords(), 158},
      {auxiliaries(), 44},     {finiteVerbs(), 72},       {abbreviations(), 46},   {modalVerbs(), 46},
      {modalParticles(), 7},   {greetings(), 11},         {sayingVerbs(), 17},     {enumerationAdverbs(), 10},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].set.size(), cases[i].size) << i;
  EXPECT_EQ(adverbialPhrases().size(), 128u);
  EXPECT_EQ(statementOpeners().size(), 28u);
  EXPECT_EQ(unitSigns().size(), 14u);
  EXPECT_EQ(misspellings().size(), 11u);
  EXPECT_EQ(misspellings().at("aufjedenfall"), "auf jeden Fall");
  EXPECT_EQ(cardinals().size(), 15u);
}

TEST(GermanWords, LookupsAreExactInNormalForm) {
  EXPECT_FALSE(isDeterminer("Der"));
  EXPECT_TRUE(isDeterminer("der"));
  EXPECT_TRUE(contains(prepositions(), "fu\xCC\x88r"));  // decomposed ü
  EXPECT_FALSE(contains(prepositions(), "Für"));
}

TEST(GermanWords, Predicates) {
  struct Case {
    bool (*predicate)(std::string_view);
    const char* word;
    bool value;
  } cases[] = {
      {isDeterminer, "irgendein", true}, {isDeterminer, "solch", true}, {isDeterminer, "jen", false},
      {isDeterminer, "jene", true}, {isDeterminer, "manchem", true}, {isDeterminer, "irgendeines", true},
      {isDeterminer, "dieselbe", true}, {isDeterminer, "eurer", false},
      {mayBeFiniteVerb, "kauft", true}, {mayBeFiniteVerb, "arbeitet", true}, {mayBeFiniteVerb, "acht", false},
      {mayBeFiniteVerb, "zweit", false}, {mayBeFiniteVerb, "heut", false}, {mayBeFiniteVerb, "at", false},
      {mayBeFiniteVerb, "e-mailt", false}, {mayBeFiniteVerb, "ach2t", false}, {mayBeFiniteVerb, "gehört", true},
      {mayBeFiniteVerb, "achte", false},
      {isCardinal, "einundzwanzig", true}, {isCardinal, "x2", true}, {isCardinal, "ein", false},
      {isCardinal, "eine", false}, {isCardinal, "½", true}, {isCardinal, "zweihundert", true},
      {isOrdinal, "achten", true}, {isOrdinal, "erst", false}, {isOrdinal, "zwölftem", true},
      {isOrdinal, "dreizehnte", false},
      {isNumeric, "drittens", true}, {isNumeric, "erst", true}, {isNumeric, "Haus", false},
      {hasAdjectiveEnding, "gute", true}, {hasAdjectiveEnding, "die", false}, {hasAdjectiveEnding, "groß", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.predicate(c.word), c.value) << c.word;
}

TEST(GermanWords, Units) {
  EXPECT_EQ(unitWord("°c"), "grad");
  EXPECT_EQ(unitWord("°C"), std::nullopt);
  EXPECT_EQ(unitWord("€"), "euro");
  EXPECT_EQ(unitWord("mm"), std::nullopt);
  EXPECT_EQ(canonicalUnit("kilo"), "kilogramm");
  EXPECT_EQ(canonicalUnit("zentimetern"), "zentimeter");
  EXPECT_EQ(canonicalUnit("grad"), "grad");
  EXPECT_EQ(canonicalUnit("%"), "prozent");
  EXPECT_EQ(canonicalUnit("uhr"), std::nullopt);
}

TEST(GermanWords, AdverbialPhrases) {
  using W = std::vector<std::string>;
  EXPECT_TRUE(startsWithAdverbialPhrase(W{"auf", "jeden", "fall", "ja"}));
  EXPECT_FALSE(startsWithAdverbialPhrase(W{"auf", "jeden"}));
  EXPECT_TRUE(startsWithAdverbialPhrase(W{"zum", "ersten", "mal"}));
  EXPECT_TRUE(startsWithAdverbialPhrase(W{"ein", "paar", "mal"}));
  EXPECT_FALSE(startsWithAdverbialPhrase(W{"ganz", "ersten", "mal"}));
  EXPECT_FALSE(startsWithAdverbialPhrase(W{}));
}

}  // namespace
}  // namespace quorvin::GermanWords
