// Learned-word detection after a user's edit, and the incremental edit between two texts.
#include <memory>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "core/text/fast_cleaner.h"
#include "core/text/text_pieces.h"

namespace murvel {

namespace {

// Pieces between white space with their outer punctuation removed, in NFC so that equal
// words compare equal however they were composed.
std::vector<std::string> tokens(std::string_view s) {
  std::vector<std::string> out;
  for (const auto& piece : textrules::splitWhere(text::nfc(s), text::isWhiteSpace)) {
    // Only the ends are trimmed, so the hyphen in "E-Mail" stays. The view points into the piece,
    // hence the copy into the result.
    std::string_view token = textrules::trimWhere(piece, text::isPunctuation);
    if (!token.empty()) out.emplace_back(token);
  }
  return out;
}

// The range is half-open: the word at the end index is not included.
std::string joined(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// The user-perceived characters of a text, as they stand.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  for (const text::Grapheme& g : text::graphemes(s)) out.emplace_back(g.in(s));
  return out;
}

}  // namespace

namespace FastCleaner {

// Strips the words both texts share at the start and end and treats what is left as the
// correction. "Wir messen fein staub heute" edited to "Wir messen Feinstaub heute" has prefix 2
// and suffix 1, which leaves "fein staub" as spoken and "Feinstaub" as written.
std::optional<LearnedWordCandidate> detectLearnedWordCandidate(std::string_view original, std::string_view edited,
                                                               const std::vector<DictionaryEntry>& existingDictionary) {
  const auto a = tokens(original), b = tokens(edited);
  if (a.empty() || b.empty()) return std::nullopt;

  const size_t shorter = std::min(a.size(), b.size());
  size_t prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  // Bounded by what the prefix left over, so no word is counted twice and the subtractions below
  // cannot wrap.
  size_t suffix = 0;
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;

  const size_t changedA = a.size() - prefix - suffix, changedB = b.size() - prefix - suffix;
  // Pure insertions and deletions teach nothing. Two words for one or one for two pass; two for
  // two is treated as a rewrite.
  if (changedA == 0 || changedB == 0 || changedA > 2 || changedB > 2 || changedA + changedB > 3) return std::nullopt;

  const std::string spoken = joined(a, prefix, prefix + changedA);
  const std::string written = joined(b, prefix, prefix + changedB);
  // The comparison respects case, so correcting "usb" to "USB" is still a candidate.
  if (text::graphemeLength(written) < 3 || spoken == written) return std::nullopt;

  for (const auto& entry : existingDictionary) {
    if (!text::equalsIgnoringCase(entry.written, written)) continue;
    // An entry without a spoken form blocks every candidate with its written form; one with
    // another spoken form lets a further variant through.
    if (entry.spoken.empty() || text::equalsIgnoringCase(entry.spoken, spoken)) return std::nullopt;
  }
  return LearnedWordCandidate{text::lowercased(spoken), written};
}

// The edit removes characters from the end of the previous text, then appends. "Hallo Welt" to
// "Hallo Wetter" shares 8 characters, so it deletes 2 and inserts "tter".
IncrementalEdit computeIncrementalEdit(std::string_view previous, std::string_view updated) {
  if (previous == updated) return {};
  const auto before = characters(previous), after = characters(updated);
  size_t prefix = 0;
  // Normalised only for the comparison, so a mere change of composition causes no edit; the
  // inserted text keeps the form it has in the updated text.
  while (prefix < before.size() && prefix < after.size() && text::nfc(before[prefix]) == text::nfc(after[prefix]))
    ++prefix;
  IncrementalEdit edit;
  edit.deleteCount = before.size() - prefix;
  for (size_t i = prefix; i < after.size(); ++i) edit.insertText += after[i];
  return edit;
}

}  // namespace FastCleaner

}  // namespace murvel
