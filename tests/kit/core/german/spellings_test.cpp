/*
 * Checks the replacement of spoken forms by the spelling the user wants, and the list of spellings
 * built for use as context. Each word may carry a heard form, and apply goes through the words in
 * order, rewriting the text as it goes. The tests cover where a form may match, which words are
 * skipped and that neither side is read as a pattern.
 */
#include <gtest/gtest.h>

#include "kit/core/german/spellings.h"

namespace quorvin {
namespace {

// Without a second argument the word has no heard form, and apply then has nothing to look for.
Word word(const char* text, std::optional<std::string> heard = std::nullopt) {
  Word w;
  w.id = murvel::Uuid::random();
  w.text = text;
  w.heard = std::move(heard);
  return w;
}

// Case is ignored and any run of white space matches a space in the form, line breaks included,
// but the space may not be missing. A letter or digit right behind the form blocks the match, as
// in «ai2» and «phones», while an underscore or hyphen does not.
TEST(Spellings, ApplyReplacesSpokenForms) {
  std::vector<Word> kpi = {word("KPI", "ki pi ai")};
  std::vector<Word> iphone = {word("iPhone", "ei phone")};
  struct Case {
    const char* text;
    const std::vector<Word>& words;
    const char* result;
  } cases[] = {
      {"die ki pi ai liegt", kpi, "die KPI liegt"},
      {"die Ki  Pi\nAi liegt", kpi, "die KPI liegt"},
      {"kipiai", kpi, "kipiai"},
      {"ki pi ai2", kpi, "ki pi ai2"},
      {"mein ei phone und EI PHONE", iphone, "mein iPhone und iPhone"},
      {"ei phone_neu ei phone-Hülle ei phones", iphone, "iPhone_neu iPhone-Hülle ei phones"},
  };
  for (const Case& c : cases) EXPECT_EQ(Spellings::apply(c.text, c.words), c.result) << c.text;
}

TEST(Spellings, SkipsAndLiterals) {
  // Forms that differ only in case are skipped («iphone» for «iPhone» as well).
  EXPECT_EQ(Spellings::apply("kubernetes", {word("Kubernetes", "kubernetes")}), "kubernetes");
  EXPECT_EQ(Spellings::apply("iphone", {word("iPhone", "iphone")}), "iphone");
  EXPECT_EQ(Spellings::apply("x", {word("Y", "  \n")}), "x");
  EXPECT_EQ(Spellings::apply("x", {word("Y")}), "x");
  EXPECT_EQ(Spellings::apply("x", {word("", "x")}), "x");
  // The spelling goes in literally: the dollar sign, the digit and the backslash followed by n
  // must not act as a group reference or an escape.
  EXPECT_EQ(Spellings::apply("preis dollar eins", {word("$1 \\n", "dollar eins")}), "preis $1 \\n");
  EXPECT_EQ(Spellings::apply("c++ und cxx", {word("C-Plus-Plus", "c++")}), "C-Plus-Plus und cxx");
  // The dot in the heard form stands for itself, otherwise «axb» would be replaced too.
  EXPECT_EQ(Spellings::apply("a.b und axb", {word("A-B", "a.b")}), "A-B und axb");
  // Order decides, and a later word may match what an earlier one wrote.
  EXPECT_EQ(Spellings::apply("eins", {word("zwei", "eins"), word("drei", "zwei")}), "drei");
}

// Words come before names, and duplicates are found without regard to case, the first spelling
// winning: «iphone» yields to «iPhone» and «anna» to «Anna». The empty word is dropped. A limit of
// zero or below gives an empty list.
TEST(Spellings, Contextual) {
  std::vector<Word> words = {word("iPhone"), word("")};
  std::vector<std::string> names = {"iphone", "Anna", "anna"};
  using V = std::vector<std::string>;
  EXPECT_EQ(Spellings::contextual(words, names, 10), V({"iPhone", "Anna"}));
  EXPECT_EQ(Spellings::contextual(words, names, 1), V({"iPhone"}));
  EXPECT_EQ(Spellings::contextual(words, names, 0), V());
  EXPECT_EQ(Spellings::contextual(words, names, -3), V());
}

}  // namespace
}  // namespace quorvin
