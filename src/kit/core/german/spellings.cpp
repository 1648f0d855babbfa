/*
 * Runs one whole-word replacement per dictionary entry over a transcript, each on the result of
 * the one before, and separately collects distinct hint words up to a limit. The two functions
 * share no state.
 */
#include "kit/core/german/spellings.h"

#include <unordered_set>

#include "base/text.h"
#include "base/regex.h"

namespace quorvin::Spellings {

namespace text = murvel::text;
using text::Regex;
using text::RegexMatch;

std::string apply(std::string_view text, const std::vector<Word>& words) {
  std::string out(text);
  for (const Word& w : words) {
    if (!w.heard) continue;
    std::string_view spoken = text::trimSpaceCharacters(*w.heard);
    const std::string& written = w.text;
    if (spoken.empty() || written.empty()) continue;
    // Entries that differ only in case are left out, since the case-insensitive match would force
    // the dictionary's case on each occurrence.
    if (text::lowerKey(spoken) == text::lowerKey(written)) continue;
    // Every piece is escaped, so a dictionary entry can never act as an operator.
    std::string pattern = "(?<![\\p{L}\\p{N}])";
    bool first = true;
    for (std::string_view piece : text::splitAtCharacters(spoken, text::isWhiteSpaceOrLineBreak)) {
      if (!first) pattern += "\\s+";
      pattern += murvel::text::escapePattern(piece);
      first = false;
    }
    // Together with the lookbehind this demands whole words: a heard «kai» is not found in
    // «Kaiser».
    pattern += "(?![\\p{L}\\p{N}])";
    Regex re(pattern, text::Case::insensitive, Regex::Use::once);
    if (!re.valid()) continue;
    out = re.replaceAll(out, [&](const RegexMatch&) { return written; });
  }
  return out;
}

// Dictionary words come before names, so they win when the limit is short. With words {Anna},
// names {anna, Ben} and limit 2 the result is Anna, Ben.
std::vector<std::string> contextual(const std::vector<Word>& words, const std::vector<std::string>& names, int limit) {
  std::vector<std::string> out;
  if (limit <= 0) return out;
  std::unordered_set<std::string> seen;
  auto offer = [&](const std::string& candidate) {
    if (candidate.empty() || out.size() >= static_cast<std::size_t>(limit)) return;
    if (seen.insert(text::lowerKey(candidate)).second) out.push_back(candidate);
  };
  for (const Word& w : words) offer(w.text);
  for (const std::string& n : names) offer(n);
  return out;
}

}  // namespace quorvin::Spellings
