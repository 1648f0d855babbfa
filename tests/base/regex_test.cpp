#include <string>

#include <gtest/gtest.h>

#include "base/regex.h"
#include "base/text.h"

namespace murvel::text {
namespace {

std::string viaRegex(const std::string& text, const std::string& term, const std::string& replacement) {
  return text::replaceAll(text, "(?i)(?<![\\p{L}\\p{N}])" + text::escapePattern(term) + "(?![\\p{L}\\p{N}])",
                          text::escapeReplacement(replacement));
}

std::string viaMatcher(const std::string& text, const std::string& term, const std::string& replacement) {
  auto out = replaceWholeWordIgnoringCase(text::toIcu(text), term, replacement);
  return out ? text::toUtf8(*out) : "<none>";
}

// The fast whole-word replacement must give exactly what the full ICU pattern gives.
TEST(WholeWordReplacement, SameAsTheFullPattern) {
  struct Case {
    const char* text;
    const char* term;
  } cases[] = {
      {"murvell MURVELL murvelling 2murvell murvell2 Über-murvell", "murvell"},
      {"aaa aa a aa", "aa"},
      {"straße STRASSE strasse Straße", "straße"},
      {"STRASSE", "ß"},
      {"ſtadt stadt STADT", "stadt"},            // long s folds to s
      {"\u0345ab ab\u0345 ab", "ab"},            // a mark whose case form is a letter
      {"\u212Aelvin kelvin", "kelvin"},          // Kelvin sign
      {"x\u0301ab ab\u0301 \u00B2ab ab", "ab"},  // combining accent, superscript two
      {"C++ (neu) c++ (NEU) xc++ (neu)", "c++ (neu)"},
      {"$1 \\E.* a.b axb", "\\E.*"},
      {"😀ab😀 ab", "ab"},
      {"İstanbul istanbul ISTANBUL", "istanbul"},
      {"", "ab"},
      {"ab", "ab"},
  };
  for (const auto& c : cases)
    for (const char* replacement : {"X", "$1 \\n", ""})
      EXPECT_EQ(viaMatcher(c.text, c.term, replacement), viaRegex(c.text, c.term, replacement))
          << c.text << " / " << c.term;
}

TEST(Regex, MatchAndRemove) {
  Regex p("<think>[\\s\\S]*?</think>", text::Case::insensitive);
  EXPECT_TRUE(p.foundIn(text::toIcu("a <THINK>\nx</think> b")));
  EXPECT_EQ(text::toUtf8(p.removedFrom(text::toIcu("a<think>1</think>b<think>2</think>c"))), "abc");
  EXPECT_FALSE(Regex::tryCompile("(").has_value());
  EXPECT_THROW(Regex::compile("["), std::invalid_argument);
  EXPECT_FALSE(Regex("[").valid());
  EXPECT_FALSE(Regex("[").foundIn(text::toIcu("[")));
}

TEST(Regex, ByteRangesOverUtf8) {
  Regex re("(?i)\\bmüll(er)?\\b");
  std::string text = "Grüße an Herrn MÜLLER";
  auto m = re.search(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(text.substr(m->range.start, m->range.length()), "MÜLLER");
  EXPECT_EQ(m->group(text, 1), "ER");
  EXPECT_EQ(Regex("(?<=\\p{Ll})\\.(?=\\p{Lu})").replaceAll("gut.Dann öde.Über", ". "), "gut. Dann öde. Über");
  EXPECT_FALSE(Regex("(unclosed").valid());
  EXPECT_FALSE(Regex("(unclosed").search("x"));
}

TEST(Regex, TemplatesAndCallbacksOverUtf8) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* templ;
    const char* want;
  } cases[] = {
      {"(\\d+):(\\d+)", "um 9:30 und 10:15", "$2 nach $1", "um 30 nach 9 und 15 nach 10"},
      {"(a)|(b)", "ab", "[$1$2]", "[a][b]"},  // a group that took no part inserts nothing
      {"x", "axb", "$", "a$b"},               // a lone dollar is plain text
      {"ü", "Grüße", "\\$0", "Gr\\üße"},      // so is a backslash
      {"q", "Grüße", "X", "Grüße"},
  };
  for (const auto& c : cases) EXPECT_EQ(Regex(c.pattern).replaceAll(c.text, c.templ), c.want) << c.pattern;
  const std::string text = "Zahnarzt um 10, Friseur um 12";
  const auto all = Regex("um (\\d+)").findAll(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].range, (TextRange{24, 29}));
  EXPECT_EQ(all[1].group(text, 1), "12");
  EXPECT_EQ(Regex("um (\\d+)").search(text, 13)->group(text, 1), "12");
  EXPECT_EQ(
      Regex("\\d+").replaceAll(text, [&](const RegexMatch& m) { return "<" + std::string(m.group(text, 0)) + ">"; }),
      "Zahnarzt um <10>, Friseur um <12>");
  // Patterns for one call give the same answers without the per-thread cache.
  EXPECT_EQ(Regex("MÜLLER", text::Case::insensitive, Regex::Use::once).search("Herr müller")->range,
            (TextRange{5, 12}));
}

}  // namespace
}  // namespace murvel::text
