// Language guess, noise test and clean-dictation test.
#include <array>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/text.h"
#include "base/regex.h"
#include "core/text/fast_cleaner.h"
#include "core/text/language_recogniser.h"
#include "core/text/text_pieces.h"

namespace murvel {

namespace {

using WordSet = std::unordered_set<std::string_view>;

// Entries must be lower-case and composed, because detectLanguage looks up words from lower-cased,
// NFC text; an entry with a capital would never match. The views point to string literals, so the
// set can keep them without owning text.
const WordSet& germanMarkers() {
  static const WordSet words{"der",  "die",   "das",    "und",   "ich",   "du",    "ist",     "nicht",
                             "mit",  "wir",   "zu",     "ein",   "eine",  "auf",   "für",     "bitte",
                             "kannst", "hast", "bin",   "dass",  "mir",   "dir",   "noch",    "auch",
                             "habe", "kann",  "heute",  "morgen", "wegen", "schon", "hallo",  "danke",
                             "uhr",  "nein",  "ja",     "gut",   "schick", "treffen", "montag", "dienstag"};
  return words;
}

// Shares no word with the German list. A word in both would add one to each side and decide
// nothing.
const WordSet& englishMarkers() {
  static const WordSet words{"the",  "and",   "you",   "to",     "is",    "are",      "my",    "we",
                             "can",  "could", "would", "please", "will",  "for",      "with",  "have",
                             "this", "that",  "your",  "our",    "just",  "from",     "about", "thanks",
                             "tomorrow", "today", "should", "send", "let", "hello", "yes"};
  return words;
}

// One piece missing from this list is enough to make a text count as speech, so "ja" is left out
// on purpose of the check: an answer of one word must survive.
const WordSet& noiseTokens() {
  static const WordSet words{"m",   "mm",  "mmm", "hm",  "hmm", "hmmm", "mhm", "mh", "äh",  "ähm", "ähmm",
                             "öhm", "ehm", "uh",  "uhm", "um",  "umm",  "oh",  "ah", "aha", "pff", "tja"};
  return words;
}

// A single hit makes isAlreadyCleanStandardDictation say no. Spelled-out numbers count too, so
// "Wir kommen um acht." is not clean. The word "um" is absent because it is an ordinary German
// word; that function tests it for English only.
const WordSet& notCleanWords() {
  static const WordSet words{"äh",       "ähm",        "öhm",       "ehm",   "uh",       "uhm",      "umm",
                             "nein",     "warte",      "also",      "beziehungsweise", "bzw", "nee", "achso",
                             "sorry",    "actually",   "correction", "basically", "literally", "eins", "zwei",
                             "drei",     "vier",       "fünf",      "sechs", "sieben",   "acht",     "neun",
                             "zehn",     "elf",        "zwölf",     "dreizehn", "vierzehn", "fünfzehn", "zwanzig",
                             "dreißig",  "hundert",    "tausend"};
  return words;
}

// Searched as substrings of the whole lower-cased text, since a phrase with a blank in it can
// never equal one of the split words.
constexpr std::array<std::string_view, 8> selfCorrectionPhrases{"oder doch", "ich meine", "ach so", "doch nicht",
                                                                 "no wait",   "i mean",    "make that", "rather"};

constexpr std::array<std::string_view, 14> commaConjunctions{"weil",  "dass",    "obwohl",  "damit", "sodass",
                                                             "während", "bevor", "nachdem", "sobald", "falls",
                                                             "sonst", "aber",    "sondern", "denn"};

constexpr std::array<std::string_view, 4> germanSpecialLetters{"ä", "ö", "ü", "ß"};

// White space before the conjunction that does not follow a mark, and the conjunction
// ending at a word boundary.
const std::vector<std::optional<text::Regex>>& missingCommaPatterns() {
  // Built once, on first use. A conjunction whose pattern fails to compile stays as an empty
  // entry, which the caller skips. "Ich bleibe weil" matches, "Ich bleibe, weil" does not, and a
  // text that opens with "Weil" has no white space before it to match.
  static const auto patterns = [] {
    std::vector<std::optional<text::Regex>> out;
    for (auto conjunction : commaConjunctions)
      out.push_back(text::Regex::tryCompile("(?i)(?<![,.;:!?])\\s+" + std::string(conjunction) + "\\b"));
    return out;
  }();
  return patterns;
}

// Digits and combining marks are not letters here, so a decomposed "für" would split into "fu" and
// "r". That is why the text is normalised before it is split.
bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }

bool isNoiseSeparator(UChar32 c) { return text::isWhiteSpaceOrLineBreak(c) || text::isPunctuation(c); }

// Counts distinct words: the input is a set, so "the the the" scores one.
size_t countIn(const std::unordered_set<std::string>& words, const WordSet& markers) {
  size_t n = 0;
  for (const auto& w : words) n += markers.count(w);
  return n;
}

// A language that was not reported gets 0, which then fails the 0.25 threshold like any weak
// guess.
double probabilityOf(const std::vector<LanguageHypothesis>& hypotheses, std::string_view code) {
  for (const auto& h : hypotheses)
    if (h.code == code) return h.probability;
  return 0;
}

}  // namespace

namespace FastCleaner {

// Must stay in step with fromRawValue at the end of the namespace, which reads these strings back.
std::string_view rawValue(DetectedLanguage language) {
  switch (language) {
    case DetectedLanguage::german: return "de";
    case DetectedLanguage::english: return "en";
    case DetectedLanguage::other: return "other";
  }
  return "other";
}

DetectedLanguage detectLanguage(std::string_view text, LanguagePreference preference) {
  return detectLanguage(text, preference, defaultLanguageRecogniser());
}

// A fixed German or English preference wins without a look at the text. Under automatic the larger
// count of marker words decides, and the recogniser is consulted only when the counts are equal.
DetectedLanguage detectLanguage(std::string_view text, LanguagePreference preference,
                                const LanguageRecogniser& recogniser) {
  switch (preference) {
    case LanguagePreference::automatic: break;
    case LanguagePreference::german: return DetectedLanguage::german;
    case LanguagePreference::english: return DetectedLanguage::english;
    default: return DetectedLanguage::other;
  }

  // Normalised so that a decomposed umlaut counts like a composed one.
  const std::string lower = text::nfc(text::lowercased(text));
  // Set, not added up: one umlaut or ten give the same 2 points. "Please send the Übersicht"
  // therefore scores 3 to 2 and stays English.
  int bonus = 0;
  for (auto letter : germanSpecialLetters)
    if (lower.find(letter) != std::string::npos) bonus = 2;

  std::unordered_set<std::string> words;
  for (auto& w : textrules::splitWhere(lower, [](UChar32 c) { return !isLetter(c); })) words.insert(std::move(w));
  const size_t g = countIn(words, germanMarkers()) + bonus;
  const size_t e = countIn(words, englishMarkers());
  if (g > e) return DetectedLanguage::german;
  if (e > g) return DetectedLanguage::english;

  // Only a tie of the marker counts asks the recogniser.
  const auto hypotheses = recogniser.hypotheses(text, 3);
  const double pDe = probabilityOf(hypotheses, "de");
  const double pEn = probabilityOf(hypotheses, "en");
  // German wins an equal share, while English needs a strictly larger one. Shares of 0.4 and 0.4
  // give German.
  if (pDe >= 0.25 && pEn <= pDe) return DetectedLanguage::german;
  if (pEn >= 0.25 && pEn > pDe) return DetectedLanguage::english;
  // With no language at 0.25 or more, for instance when the recogniser returns nothing, the guess
  // is German.
  return DetectedLanguage::german;
}

// "Ähm hm..." is noise because both pieces are listed; "Hm ja" is not, because of "ja".
bool isNoiseOrNonSpeech(std::string_view text) {
  const std::string lower = text::nfc(text::lowercased(text));
  const std::string_view core = textrules::trimWhere(lower, isNoiseSeparator);
  // Blank input and input made only of punctuation end up here and count as noise.
  if (core.empty()) return true;
  for (const auto& piece : textrules::splitWhere(core, isNoiseSeparator))
    if (!noiseTokens().count(piece)) return false;
  return true;
}

// Each test can only reject, and true is reached when none did. "Wir kommen morgen." passes for
// German; "Ich bleibe weil es regnet." fails at the comma patterns.
bool isAlreadyCleanStandardDictation(std::string_view text, DetectedLanguage language) {
  const std::string trimmedText = text::trimmed(text);
  const size_t length = text::graphemeLength(trimmedText);
  // Counted in graphemes, so an umlaut is one whatever its bytes. The lower bound also ensures
  // that a first and a last code point exist below.
  if (length < 2 || length > 140) return false;

  const UChar32 first = textrules::firstCodePoint(trimmedText);
  const int8_t firstType = u_charType(first);
  if (firstType != U_UPPERCASE_LETTER && firstType != U_TITLECASE_LETTER && !u_isdigit(first)) return false;

  const UChar32 last = textrules::lastCodePoint(trimmedText);
  if (last != '.' && last != '?' && last != '!') return false;

  if (textrules::anyCodePoint(trimmedText, text::isLineBreak)) return false;

  const std::string lower = text::nfc(text::lowercased(trimmedText));
  const auto words = textrules::splitWhere(lower, [](UChar32 c) { return !text::isLetterOrDigit(c); });
  if (words.empty()) return false;
  // Only neighbours are compared: "sehr sehr" is rejected, while a word that returns later in the
  // sentence is fine.
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == words[i + 1]) return false;
  for (const auto& w : words) {
    if (notCleanWords().count(w)) return false;
    if (language == DetectedLanguage::english && w == "um") return false;
  }
  for (auto phrase : selfCorrectionPhrases)
    if (lower.find(phrase) != std::string::npos) return false;

  if (language == DetectedLanguage::german) {
    // The patterns ignore case themselves, so they run on the trimmed text, converted once for all
    // of them.
    const icu::UnicodeString u = text::toIcu(trimmedText);
    for (const auto& pattern : missingCommaPatterns())
      if (pattern && pattern->foundIn(u)) return false;
  }
  return true;
}

}  // namespace FastCleaner

// The match is exact and case-sensitive: "DE" yields no value.
template <>
std::optional<FastCleaner::DetectedLanguage> fromRawValue<FastCleaner::DetectedLanguage>(std::string_view raw) {
  using FastCleaner::DetectedLanguage;
  if (raw == "de") return DetectedLanguage::german;
  if (raw == "en") return DetectedLanguage::english;
  if (raw == "other") return DetectedLanguage::other;
  return std::nullopt;
}

}  // namespace murvel
