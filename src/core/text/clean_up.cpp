// Rule-based clean-up of a raw transcript.
#include <array>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/regex.h"
#include "core/text/fast_cleaner.h"
#include "core/text/text_pieces.h"

namespace murvel {

namespace {

using FastCleaner::DetectedLanguage;

// The English variant removes "um"; in German "um" is a word, so only "umm" and longer go.
constexpr std::string_view englishFillerPattern =
    "(?i)(?:^|(?<=\\s))(?:ähm+|äh+|öhm+|ehm+|uhm+|uh+|um+)(?:,)?(?=\\s|$|[.!?])";
constexpr std::string_view germanFillerPattern =
    "(?i)(?:^|(?<=\\s))(?:ähm+|äh+|öhm+|ehm+|uhm+|uh+|umm+)(?:,)?(?=\\s|$|[.!?])";

constexpr std::array<std::string_view, 6> marksWithoutSpaceBefore{".", ",", "!", "?", ":", ";"};

bool isTriggerEdge(UChar32 c) { return text::isWhiteSpaceOrLineBreak(c) || text::isPunctuation(c); }

// Lower case, outer white space, line breaks and punctuation gone, inner white space as
// single spaces: how a spoken whole utterance is compared with a snippet trigger.
std::string normalizeForTrigger(std::string_view s) {
  // NFC, so that a composed and a decomposed umlaut compare equal.
  const std::string lower = text::nfc(text::lowercased(s));
  std::string out;
  for (const auto& piece : textrules::splitWhere(textrules::trimWhere(lower, isTriggerEdge), text::isWhiteSpace)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::string capitalizeFirstLetter(std::string_view s) {
  if (s.empty()) return {};
  const char* p = s.data();
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t end = 0;
  UChar32 c;
  U8_NEXT(p, end, n, c);
  if (u_charType(c) != U_LOWERCASE_LETTER) return std::string(s);
  // The whole first character: the letter with its combining marks.
  while (end < n) {
    int32_t next = end;
    UChar32 mark;
    U8_NEXT(p, next, n, mark);
    if (!textrules::isCombiningMark(mark)) break;
    end = next;
  }
  return text::uppercased(s.substr(0, end)) + std::string(s.substr(end));
}

const std::optional<text::Regex>& fillerPattern(DetectedLanguage language) {
  static const auto english = text::Regex::tryCompile(englishFillerPattern);
  static const auto german = text::Regex::tryCompile(germanFillerPattern);
  return language == DetectedLanguage::english ? english : german;
}

// A term that cannot be matched leaves the text as it is.
void replaceTerm(icu::UnicodeString& text, std::string_view term, std::string_view replacement) {
  if (auto replaced = text::replaceWholeWordIgnoringCase(text, term, replacement)) text = std::move(*replaced);
}

}  // namespace

namespace FastCleaner {

std::string clean(std::string_view input, const std::vector<DictionaryEntry>& dictionary,
                  const std::vector<VoiceSnippet>& snippets, LanguagePreference language) {
  std::string text = text::trimmed(input);
  if (text.empty()) return {};

  // A whole utterance that is a trigger gives the snippet exactly as the user wrote it.
  const std::string key = normalizeForTrigger(text);
  for (const auto& snippet : snippets) {
    if (!snippet.isEnabled) continue;
    const std::string trigger = normalizeForTrigger(snippet.trigger);
    if (!trigger.empty() && trigger == key) return snippet.expansion;
  }

  const DetectedLanguage detected = detectLanguage(text, language);
  icu::UnicodeString working = text::toIcu(text);
  if (const auto& fillers = fillerPattern(detected)) working = fillers->removedFrom(working);

  for (const auto& entry : dictionary) {
    const std::string written = text::trimmed(entry.written);
    if (written.empty()) continue;
    const std::string spoken = text::trimmed(entry.spoken);
    // A vocabulary-only entry fixes the letter case of its own term.
    replaceTerm(working, spoken.empty() ? written : spoken, written);
  }

  for (const auto& snippet : snippets) {
    if (!snippet.isEnabled) continue;
    const std::string trigger = text::trimmed(snippet.trigger);
    if (trigger.empty()) continue;
    replaceTerm(working, trigger, snippet.expansion);
  }
  text = text::toUtf8(working);

  while (text.find("  ") != std::string::npos) text = textrules::replacingOccurrences(text, "  ", " ");
  for (auto mark : marksWithoutSpaceBefore) text = textrules::replacingOccurrences(text, " " + std::string(mark), mark);
  text = text::trimmed(text);
  while (!text.empty() && (text.front() == ',' || text.front() == ';')) text = text::trimmedWhiteSpace(text.substr(1));
  return capitalizeFirstLetter(text);
}

}  // namespace FastCleaner

}  // namespace murvel
