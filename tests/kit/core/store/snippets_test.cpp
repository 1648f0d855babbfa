#include <gtest/gtest.h>

#include "kit/core/store/snippets.h"

namespace quorvin {
namespace {

Snippet snip(const char* trigger, const char* expansion) { return Snippet{Uuid::random(), trigger, expansion}; }

TEST(SnippetsTest, ApplyTable) {
  struct Case {
    std::vector<Snippet> snippets;
    const char* text;
    const char* expected;
  };
  const std::vector<Snippet> greeting = {snip("mit freundlichen grüßen", "MfG, Anna")};
  const Case cases[] = {
      {{}, "text bleibt", "text bleibt"},
      {{snip("  ", "x")}, "text bleibt", "text bleibt"},
      {greeting, "", ""},
      {greeting, " Mit freundlichen  Grüßen. ", "MfG, Anna"},
      {greeting, "Mit freundlichen Grüßen!", "MfG, Anna"},
      {greeting, "mit freundlichen grüßen", "MfG, Anna"},
      {{snip("guten", "A"), snip("guten morgen", "B")}, "guten morgen allerseits", "B allerseits"},
      {{snip("guten morgen", "Moin")}, "guten\tmorgen ihr", "Moin ihr"},
      {{snip("guten morgen", "Moin")}, "ja guten\nmorgen", "ja Moin"},
      {{snip("gruß", "G")}, "Grußkarte Abgruß _gruß", "Grußkarte Abgruß _gruß"},
      {{snip("gruß", "G")}, "gruß, Anna (gruß)", "G, Anna (G)"},
      {{snip("c++", "C plus plus")}, "ich mag c++ und cxx", "ich mag C plus plus und cxx"},
      {{snip("a.b", "X")}, "a.b und axb", "X und axb"},
      {{snip("MfG", "erste"), snip("mfg", "zweite")}, "Also MFG dann", "Also erste dann"},
      {{snip("äh", "")}, "Also äh, wir gehen", "Also, wir gehen"},
      {{snip("äh", "hm")}, "Also äh,  wir  gehen", "Also hm,  wir  gehen"},
  };
  for (const Case& c : cases) EXPECT_EQ(Snippets::apply(c.text, c.snippets), c.expected) << c.text;
}

TEST(SnippetsTest, ValidationOrderAndRules) {
  using K = SnippetError::Kind;
  std::vector<Snippet> existing = {snip("Mit  Freundlichen Grüßen", "x")};
  std::vector<Word> words = {Word{Uuid::random(), "Quinoa", false, "kie noa", std::nullopt}};
  auto kind = [&](std::string trigger, std::string expansion, std::optional<Uuid> id = std::nullopt) {
    auto e = Snippets::validate(trigger, expansion, id, existing, words);
    return e ? std::optional<K>(e->kind) : std::nullopt;
  };
  EXPECT_EQ(kind("  ", " "), K::emptyTrigger);
  auto tooLong = Snippets::validate(std::string(61, 'a'), "", std::nullopt, existing, words);
  EXPECT_EQ(tooLong, (SnippetError{K::triggerTooLong, 60}));
  EXPECT_EQ(kind(std::string(60, 'a') + "   ", "ok"), std::nullopt);
  EXPECT_EQ(kind("neu", " \n"), K::emptyExpansion);
  EXPECT_EQ(kind("mit freundlichen   grüßen", "y"), K::duplicateTrigger);
  EXPECT_EQ(kind(existing[0].trigger, "y", existing[0].id), std::nullopt);
  EXPECT_EQ(kind("QUINOA", "y"), K::conflictsWithWord);
  EXPECT_EQ(kind("kie   Noa", "y"), K::conflictsWithWord);
  // Composed and decomposed forms are the same trigger.
  EXPECT_EQ(kind("mit freundlichen gru\u0308\u00DFen", "y"), K::duplicateTrigger);
}

TEST(SnippetsTest, NormalizedAndTidy) {
  EXPECT_EQ(Snippets::normalized("  a \t b\u00A0c\n"), "a b c");
  EXPECT_EQ(Snippets::tidy("  a  ,  , b ;c\t "), "a, b;c");
}

}  // namespace
}  // namespace quorvin
