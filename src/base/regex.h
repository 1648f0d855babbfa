// ICU regular expressions, compiled once: the one wrapper of the toolkit. Matches over
// UTF-8 text give UTF-8 byte offsets; matches over ICU strings give ICU's UTF-16 ones.
// Every search makes or borrows its own matcher, so one compiled pattern may be used
// from many threads.
//
// Compiling is the expensive part of a rule (a pattern with a letter class costs about
// 0.1 ms, with case-insensitive matching about 3 ms), so constant patterns live in
// function-local statics and user terms are matched without a per-term class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "base/characters.h"

namespace murvel::text {

enum class Case { sensitive, insensitive };

struct RegexMatch {
  TextRange range;
  // Group ranges by number (group 0 is the whole match); a group that took no part
  // is none.
  std::vector<std::optional<TextRange>> groups;
  std::string_view group(std::string_view text, std::size_t n) const;
};

class Regex {
public:
  // A pattern used for many searches keeps a matcher per thread; one made for a single
  // call does not.
  enum class Use { repeated, once };

  // A pattern that does not compile matches nothing (see valid()).
  explicit Regex(std::string_view pattern, Case c = Case::sensitive, Use use = Use::repeated);
  // Throws std::invalid_argument for a malformed pattern.
  static Regex compile(std::string_view pattern, Case c = Case::sensitive);
  // None when the pattern does not compile, so that its rule can be left out.
  static std::optional<Regex> tryCompile(std::string_view pattern, Case c = Case::sensitive);

  bool valid() const { return pattern_ != nullptr; }

  // Over UTF-8 text, byte offsets.
  // The leftmost match that starts at or after `from`.
  std::optional<RegexMatch> search(std::string_view text, std::size_t from = 0) const;
  bool containedIn(std::string_view text) const { return search(text).has_value(); }
  // Every match, left to right, without overlaps.
  std::vector<RegexMatch> findAll(std::string_view text) const;
  // Replaces every match by what `replacement` makes of it.
  std::string replaceAll(std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const;
  // Replaces every match by a template in which "$0".."$9" stand for groups; nothing
  // else is special in it.
  std::string replaceAll(std::string_view text, std::string_view templ) const;

  // Over ICU strings, UTF-16 offsets.
  // A matcher over `text` (which must outlive it); null if the pattern is not valid or
  // ICU cannot make one.
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;
  bool foundIn(const icu::UnicodeString& text) const;
  // Every match removed, over the whole text.
  icu::UnicodeString removedFrom(const icu::UnicodeString& text) const;

private:
  std::shared_ptr<const icu::RegexPattern> pattern_;
  std::uint64_t serial_ = 0;  // names this pattern in the per-thread matcher cache; 0: not cached
};

// A user term as an ICU pattern that matches exactly that text.
std::string escapePattern(std::string_view literal);
// A user text as an ICU replacement template that inserts exactly that text.
std::string escapeReplacement(std::string_view literal);
// Pattern for `literal` as a whole word: no letter or digit directly before or after.
std::string wholeWordPattern(std::string_view literal);

// Applies an ICU regular expression to the whole text, with ICU's replacement templates.
// Throws std::invalid_argument for a malformed pattern (patterns of ours; user terms
// always go through escapePattern).
std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacementTemplate,
                       Case c = Case::sensitive);
bool contains(std::string_view text, std::string_view pattern, Case c = Case::sensitive);
// Every match of the whole pattern, in order.
std::vector<std::string> matches(std::string_view text, std::string_view pattern, Case c = Case::sensitive);

// Replaces, over the whole text, every occurrence of `term` that matches without regard
// to case and is not preceded or followed by a letter or digit, by `replacement` inserted
// literally. This is what "(?i)(?<![\p{L}\p{N}])" + term + "(?![\p{L}\p{N}])" does, with
// the case-closed class built once instead of once per term. Returns nullopt when the
// term's pattern cannot be built.
std::optional<icu::UnicodeString> replaceWholeWordIgnoringCase(const icu::UnicodeString& text, std::string_view term,
                                                               std::string_view replacement);

}  // namespace murvel::text
