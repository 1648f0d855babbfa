// Sanitising of a language model's answer: strip the wrapping a chat model adds, and fall
// back to the caller's text when the answer does not look like the asked-for rewrite.
#include <array>
#include <cmath>
#include <optional>
#include <vector>
#include <string>

#include "base/text.h"
#include "base/regex.h"
#include "core/text/fast_cleaner.h"
#include "core/text/text_pieces.h"

namespace murvel {

namespace {

struct QuotePair {
  std::string_view open, close;
};

// Tried once each in this order on the text left by the pair before. Single quotes inside double
// quotes both go; double quotes inside single quotes lose just the outer pair.
constexpr std::array<QuotePair, 4> wrappingQuotes{{{"\"", "\""}, {"„", "“"}, {"»", "«"}, {"'", "'"}}};

// Compared with lower-cased NFC text, so entries must be lower-case. The mark in "gerne!" and
// "gerne," keeps a dictated "Gerne komme ich" from matching.
constexpr std::array<std::string_view, 16> chatReplyOpeners{
    "gerne!",    "gerne,",       "natürlich!", "hier ist der", "hier ist die", "als ki",
    "ich bin ein", "ich kann die datei nicht", "ich kann leider", "sure!", "sure,", "here is the",
    "here's the", "as an ai",     "i cannot ",  "i can't "};

constexpr std::array<std::string_view, 26> calendarTerms{
    "montag",   "dienstag", "mittwoch", "donnerstag", "freitag",  "samstag",   "sonntag",
    "monday",   "tuesday",  "wednesday", "thursday",  "friday",   "saturday",  "sunday",
    "januar",   "februar",  "märz",     "april",      "mai",      "juni",      "juli",
    "august",   "september", "oktober", "november",   "dezember"};

// The lazy quantifier stops at the first closing tag, so text between two blocks survives. The
// character class lets a block span line breaks.
constexpr std::string_view reasoningBlockPattern = "<think>[\\s\\S]*?</think>";
constexpr std::string_view codeFence = "```";
// Lower-case only, so the text must be lower-cased first. The letter checks on both sides keep
// "dir" from matching in "direkt".
constexpr std::string_view informalAddressPattern = "(?<![\\p{L}])(du|dir|dich|dein|deine|deinen|deinem|deiner)(?![\\p{L}])";
// Only a pronoun after a lower-case letter or a comma and one space: at the start of a
// sentence "Sie" may just as well be "they".
constexpr std::string_view formalAddressPattern = "(?<=[a-zäöüß,]\\s)(Sie|Ihnen|Ihr|Ihre|Ihren|Ihrem|Ihrer)(?![\\p{L}])";

using text::Regex;

// A pattern that cannot be compiled counts as no match.
bool found(const std::optional<Regex>& pattern, const icu::UnicodeString& text) {
  return pattern && pattern->foundIn(text);
}

const std::vector<std::optional<Regex>>& calendarPatterns() {
  static const auto patterns = [] {
    std::vector<std::optional<Regex>> out;
    // The letter checks keep "mai" from matching inside "mail".
    for (auto term : calendarTerms)
      out.push_back(Regex::tryCompile("(?<![\\p{L}])" + std::string(term) + "(?![\\p{L}])"));
    return out;
  }();
  return patterns;
}

const std::optional<Regex>& informalAddress() {
  static const auto pattern = Regex::tryCompile(informalAddressPattern);
  return pattern;
}

const std::optional<Regex>& formalAddress() {
  static const auto pattern = Regex::tryCompile(formalAddressPattern);
  return pattern;
}

size_t wordCount(std::string_view s) { return textrules::splitWhere(s, text::isWhiteSpace).size(); }

// Each term is checked on its own, so turning "Montag" into "Dienstag" is caught even though both
// texts name a weekday. A term that was merely dropped is not reported.
bool introducesUnspokenCalendarTerm(std::string_view output, std::string_view source) {
  const icu::UnicodeString out = text::toIcu(text::lowercased(output)), src = text::toIcu(text::lowercased(source));
  for (const auto& pattern : calendarPatterns())
    if (found(pattern, out) && !found(pattern, src)) return true;
  return false;
}

// The informal test lower-cases the source so that "Du" counts; the formal test needs the original
// case to tell "Sie" from "sie". "Kannst du kommen" answered with "Können Sie kommen" is a flip,
// unless the source already used the formal address.
bool flippedInformalDuToFormalSie(std::string_view output, std::string_view source) {
  return found(informalAddress(), text::toIcu(text::lowercased(source))) &&
         !found(formalAddress(), text::toIcu(source)) && found(formalAddress(), text::toIcu(output));
}

}  // namespace

namespace FastCleaner {

// Wrapping is removed first, because a fence or quote in front would hide a chat opener and
// distort the length checks. After that a failed check returns the caller's text whole, never a
// partly repaired answer.
std::string sanitizeLLMOutput(std::string_view output, std::string_view fallbackView, bool isCommandMode,
                              bool isTranslation) {
  const std::string fallback(fallbackView);
  static const auto reasoningBlock = Regex::tryCompile(reasoningBlockPattern, text::Case::insensitive);
  std::string text = reasoningBlock ? text::toUtf8(reasoningBlock->removedFrom(text::toIcu(output))) : std::string(output);
  text = text::trimmed(text);

  if (text.starts_with(codeFence) && text.ends_with(codeFence)) {
    const auto lines = text::lines(text);
    // The first line goes with its fence and language tag, the last with the closing fence. With
    // fewer than three lines there is nothing between them, so the text stays as it is.
    if (lines.size() >= 3) {
      std::string inner;
      for (size_t i = 1; i + 1 < lines.size(); ++i) {
        if (i > 1) inner += '\n';
        inner += lines[i];
      }
      text = text::trimmed(inner);
    }
  }

  for (const auto& q : wrappingQuotes) {
    // The size test keeps a lone quote mark, which is both start and end, from being cut twice.
    // Quotes are kept if the caller's text opens with the same one, as they may be part of the
    // dictation.
    if (text.starts_with(q.open) && text.ends_with(q.close) && text.size() > q.open.size() + q.close.size() &&
        !fallbackView.starts_with(q.open))
      text = text::trimmed(std::string_view(text).substr(q.open.size(), text.size() - q.open.size() - q.close.size()));
  }

  // Applies to commands too: an empty answer never replaces the caller's text.
  if (text.empty()) return fallback;
  // A command may change length, address and content freely, so the comparisons below would reject
  // good answers.
  if (isCommandMode) return text;

  const std::string lowerText = text::nfc(text::lowercased(text)), lowerFallback = text::nfc(text::lowercased(fallback));
  for (auto opener : chatReplyOpeners)
    if (lowerText.starts_with(opener) && !lowerFallback.starts_with(opener)) return fallback;

  const size_t fallbackLength = text::graphemeLength(fallback);
  // For a source of 30 characters the limit is 75 + 40 = 115. Sources of 24 or fewer are exempt.
  if (fallbackLength > 24 &&
      text::graphemeLength(text) > static_cast<size_t>(std::trunc(fallbackLength * 2.5)) + 40)
    return fallback;

  // A translation changes weekday names, forms of address and word counts, so the remaining checks
  // cannot apply.
  if (isTranslation) return text;
  if (introducesUnspokenCalendarTerm(text, fallback)) return fallback;
  if (flippedInformalDuToFormalSie(text, fallback)) return fallback;

  const size_t fallbackWords = wordCount(fallback);
  if (fallbackWords >= 6) {
    const size_t words = wordCount(text);
    // A source of 10 words accepts 6 to 15: the bounds are 5.5 and 15.8. Below 6 words a single
    // added or lost word would weigh too much.
    if (words > fallbackWords * 1.38 + 2 || words < fallbackWords * 0.55) return fallback;
  }
  return text;
}

}  // namespace FastCleaner

}  // namespace murvel
