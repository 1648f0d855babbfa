/*
 * Compares replaceWholeWordIgnoringCase with an equivalent ICU regular expression, and checks how
 * CompiledPattern matches, removes and reports bad patterns. viaRegex and viaMatcher take the same
 * arguments and both return UTF-8, so their results can be compared directly.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/compiled_pattern.h"

namespace murvel::text {
namespace {

std::string viaRegex(const std::string& text, const std::string& term, const std::string& replacement) {
  // The lookarounds refuse a hit that touches a letter or number, as in murvelling or 2murvell.
  // Escaping makes \E.* in a term and $1 in a replacement count as plain characters.
  return text::replaceAll(text, "(?i)(?<![\\p{L}\\p{N}])" + text::escapePattern(term) + "(?![\\p{L}\\p{N}])",
                          text::escapeReplacement(replacement));
}

std::string viaMatcher(const std::string& text, const std::string& term, const std::string& replacement) {
  auto out = replaceWholeWordIgnoringCase(text::toIcu(text), term, replacement);
  return out ? text::toUtf8(*out) : "<none>";
}

// The fast whole-word replacement must give exactly what the full ICU pattern gives.
TEST(WholeWordReplacement, SameAsTheFullPattern) {
  struct Case { const char* text; const char* term; } cases[] = {
      {"murvell MURVELL murvelling 2murvell murvell2 Über-murvell", "murvell"},
      {"aaa aa a aa", "aa"},
      {"straße STRASSE strasse Straße", "straße"},
      {"STRASSE", "ß"},
      {"ſtadt stadt STADT", "stadt"},                  // long s folds to s
      {"\u0345ab ab\u0345 ab", "ab"},                  // a mark whose case form is a letter
      {"\u212Aelvin kelvin", "kelvin"},                // Kelvin sign
      {"x\u0301ab ab\u0301 \u00B2ab ab", "ab"},        // combining accent, superscript two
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

TEST(CompiledPattern, MatchAndRemove) {
  CompiledPattern p("<think>[\\s\\S]*?</think>", text::Case::insensitive);
  EXPECT_TRUE(p.foundIn(text::toIcu("a <THINK>\nx</think> b")));
  // The lazy quantifier stops at the nearest closing tag, which keeps the b; a greedy one would
  // leave only "ac".
  EXPECT_EQ(text::toUtf8(p.removedFrom(text::toIcu("a<think>1</think>b<think>2</think>c"))), "abc");
  // A syntax error gives an empty optional here, while the constructor throws.
  EXPECT_FALSE(CompiledPattern::tryCompile("(").has_value());
  EXPECT_THROW(CompiledPattern("["), std::invalid_argument);
}

}  // namespace
}  // namespace murvel::text
