/*
 * Checks the correction of misheard words against a user dictionary, from the building blocks up
 * to the whole replacement. The lower layers come first: the Cologne phonetic code, the folded
 * spelling, the similarity score, and the splitting into tokens and targets. The later tests run
 * correct, which builds on such comparisons to swap one or more tokens of a text for a dictionary
 * word. A callback tells it which words are already known, and the tests vary that callback to
 * show when a replacement is held back.
 */
#include <gtest/gtest.h>

#include "kit/core/german/sound_alike.h"

namespace quorvin::SoundAlike {
namespace {

// Gives every entry a fresh random id and keeps the order of the list, which matters where two
// entries fold to the same spelling.
std::vector<Word> dictionary(std::initializer_list<const char*> texts) {
  std::vector<Word> out;
  for (const char* t : texts) {
    Word w;
    w.id = murvel::Uuid::random();
    w.text = t;
    out.push_back(w);
  }
  return out;
}

// Vowels count only at the start and repeated codes collapse: «Anna» gives 0 for the A and a
// single 6 for both n. Spaces and hyphens do not interrupt the code, so «Kuber Netis» and
// «Kubernetes» both come to 417628.
TEST(Cologne, Codes) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"Kaffee-Tasse", "4328"}, {"Wörterbuch", "372714"}, {"Schreibtisch", "87128"}, {"Seite", "82"},
      {"Saite", "82"},          {"Rad", "72"},            {"Rat", "72"},              {"Lärche", "574"},
      {"Lerche", "574"},        {"Anna", "06"},           {"Hans", "068"},            {"Xylofon", "48536"},
      {"Chor", "47"},           {"Cello", "85"},          {"Wachs", "348"},           {"Axt", "0482"},
      {"Kubernetes", "417628"}, {"Kuber Netis", "417628"}, {"", ""},                  {"123", ""},
      {"Straße", "8278"},       {"STRASSE", "8278"},      {"Øre", "7"},               {"Café", "43"},
  };
  for (const Case& c : cases) EXPECT_EQ(cologne(c.text), c.code) << c.text;
}

TEST(SoundAlike, FoldAndSimilarity) {
  EXPECT_EQ(fold("Müller-Lüdenscheidt"), "mullerludenscheidt");
  EXPECT_EQ(fold("Straße"), "strasse");
  EXPECT_EQ(fold("i phone"), "iphone");
  EXPECT_DOUBLE_EQ(similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(similarity("", "a"), 0.0);
  EXPECT_DOUBLE_EQ(similarity("a", ""), 0.0);
  // One of ten letters differs, so the score is 1 - 1/10.
  EXPECT_DOUBLE_EQ(similarity("kubernetis", "kubernetes"), 0.9);
  // Characters are compared, not bytes: one of two differs, which gives 0.5 although ä takes two
  // bytes. The umlaut is not folded here, so callers who want that must fold first.
  EXPECT_DOUBLE_EQ(similarity("äb", "ab"), 0.5);
}

TEST(SoundAlike, TokensAndTargets) {
  auto tokens = Token::split("E-Mail, geht's -gut- Kuber-Netes");
  std::vector<std::string> texts;
  for (const Token& t : tokens) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"E-Mail", "geht's", "gut", "Kuber-Netes"}));
  // Five entries leave two targets. «Muller» folds to the same spelling as «Müller» and the
  // earlier one stays, «Ü» and «§ 3» yield no target, and the last entry loses its outer spaces.
  auto targets = Target::make(dictionary({"Müller", "Muller", "Ü", "§ 3", " Kuber Netes "}));
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].text, "Müller");
  EXPECT_EQ(targets[1].text, "Kuber Netes");
  EXPECT_EQ(targets[1].tokenCount, 2);
}

// Two tokens that fold exactly to an entry are joined whatever the callback says, even without
// one. A single token, or a pair that only sounds alike, is replaced here when the callback denies
// knowing it, and left alone when there is none. A comma between two tokens keeps them from being
// joined.
TEST(SoundAlike, Correct) {
  auto knowsNothing = [](const std::string&) { return false; };
  auto knowsEverything = [](const std::string&) { return true; };
  auto iphone = dictionary({"iPhone"});
  auto kube = dictionary({"Kubernetes"});
  struct Case {
    const char* text;
    // A reference, so the dictionaries above have to outlive the table.
    const std::vector<Word>& words;
    KnownWord known;
    const char* result;
  } cases[] = {
      {"Ich habe ein i phone.", iphone, nullptr, "Ich habe ein iPhone."},
      {"Ich habe ein i phone.", iphone, knowsEverything, "Ich habe ein iPhone."},
      {"iphone", iphone, knowsNothing, "iPhone"},
      {"iphone", iphone, nullptr, "iphone"},
      {"iphone", iphone, knowsEverything, "iphone"},
      {"Mein iPhone", iphone, knowsNothing, "Mein iPhone"},
      {"Wir nutzen Kuber Netis im Team", kube, knowsNothing, "Wir nutzen Kubernetes im Team"},
      {"Wir nutzen Kuber Netis im Team", kube, nullptr, "Wir nutzen Kuber Netis im Team"},
      {"Cuber Netis", kube, knowsNothing, "Cuber Netis"},
      {"Kuber, Netes", kube, knowsNothing, "Kuber, Netes"},
      {"(kubernetes) und kuber netes!", kube, knowsEverything, "(kubernetes) und Kubernetes!"},
      {"i phone, i-phone und iphone", iphone, knowsNothing, "iPhone, iPhone und iPhone"},
      {"", iphone, knowsNothing, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(correct(c.text, c.words, c.known), c.result) << c.text;
}

// «Ana» and «Annah» share the sound code 06, yet nothing is replaced. The second check differs
// from its entry in case alone and goes through by folding.
TEST(SoundAlike, ShortWordsMatchOnlyByFold) {
  auto anna = dictionary({"Annah"});
  EXPECT_EQ(correct("Ana kommt", anna, [](const std::string&) { return false; }), "Ana kommt");
  EXPECT_EQ(correct("Annah kommt", dictionary({"ANNAH"}), [](const std::string&) { return false; }), "ANNAH kommt");
}

// The count must not grow with the number of dictionary entries or of windows that cover a token.
// «Kuber» stands in the text twice and may therefore be asked twice.
TEST(SoundAlike, KnownWordIsAskedOncePerToken) {
  std::map<std::string, int> asked;
  auto known = [&](const std::string& w) {
    ++asked[w];
    return false;
  };
  correct("Kuber Netis Kuber", dictionary({"Kubernetes", "Kybernetik"}), known);
  for (const auto& [w, n] : asked) EXPECT_EQ(n, w == "Kuber" ? 2 : 1) << w;
}

TEST(SoundAlike, OverlapsGoToTheHigherScoreThenTheLongerWindow) {
  // «Meier Hof» folds to the second word exactly (score 2) and beats the sound match
  // of «Meier» alone against the first.
  auto words = dictionary({"Meyer", "Meierhof"});
  // «Meyer» is listed first and still loses, so the score outranks the order of the dictionary.
  EXPECT_EQ(correct("Meier Hof", words, [](const std::string&) { return false; }), "Meierhof");
}

}  // namespace
}  // namespace quorvin::SoundAlike
