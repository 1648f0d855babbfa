// ICU regular expressions over ICU strings, compiled once: the one wrapper of the base
// toolkit (the text helpers of base/text.h use it too). The German rules of the kit match
// UTF-8 byte offsets instead, with quorvin::Regex.
//
// Compiling is the expensive part of a rule (a pattern with a letter class costs about
// 0.1 ms, with case-insensitive matching about 3 ms), so constant patterns live in
// function-local statics and user terms are matched without a per-term class.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace murvel::text {

class CompiledPattern {
public:
  // Throws std::invalid_argument for a malformed pattern.
  explicit CompiledPattern(std::string_view pattern, Case c = Case::sensitive);

  // Null when the pattern does not compile, so that its rule can be left out.
  static std::optional<CompiledPattern> tryCompile(std::string_view pattern, Case c = Case::sensitive);

  // A matcher over `text` (which must outlive it); null if ICU cannot make one.
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;
  bool foundIn(const icu::UnicodeString& text) const;
  // Every match removed, over the whole text.
  icu::UnicodeString removedFrom(const icu::UnicodeString& text) const;

private:
  std::shared_ptr<const icu::RegexPattern> pattern_;
};

// Replaces, over the whole text, every occurrence of `term` that matches without regard
// to case and is not preceded or followed by a letter or digit, by `replacement` inserted
// literally. This is what "(?i)(?<![\p{L}\p{N}])" + term + "(?![\p{L}\p{N}])" does, with
// the case-closed class built once instead of once per term. Returns nullopt when the
// term's pattern cannot be built.
std::optional<icu::UnicodeString> replaceWholeWordIgnoringCase(const icu::UnicodeString& text, std::string_view term,
                                                               std::string_view replacement);

}  // namespace murvel::text
