/*
 * Cuts text into words, looks them up in fixed word tables and finds phrases that ask for a
 * reminder. Text usually passes through words() first, and each word is then tested with isIn,
 * which compares lower-case keys. The tables are built together on the first lookup and only read
 * afterwards, so references to their entries stay valid. Reminder phrases span several words and
 * are therefore matched by patterns on the uncut text.
 */
#include "kit/core/german/sorter_vocabulary.h"

#include <array>
#include <unordered_set>

#include "base/regex.h"

namespace quorvin::Sorter {

namespace text = murvel::text;
using text::Regex;

namespace {

// Holds the same entries twice: the list keeps the written order for walking through them, the set
// serves lookups. The transparent comparison lets a string_view be looked up without building a
// string.
struct Table {
  std::vector<std::string> list;
  std::unordered_set<std::string, text::StringHash, std::equal_to<>> set;
};

// Entries must be written in lower case, because isIn searches with lower-case keys and a
// capitalised entry would not be found. Normalising gives an umlaut one spelling, whether the
// source has it as one code point or as a letter plus a combining mark.
Table makeTable(std::initializer_list<const char*> words) {
  Table t;
  for (const char* w : words) {
    t.list.push_back(text::nfc(w));
    t.set.insert(t.list.back());
  }
  return t;
}

const Table& table(WordSet which) {
  // A table's position is its WordSet value, so the order here must match the order of the
  // enumerators. A new table needs both a new enumerator at the same place and a larger array
  // size. Initialisation of a local static runs once, even with several threads.
  static const std::array<Table, 14> tables = {
      makeTable({"uhr", "nächste", "nächsten", "nächster", "übernächste", "übernächsten", "kommende", "kommenden",
                 "kommender", "diesen", "dieser", "halb", "viertel", "dreiviertel"}),
      makeTable({"dr", "prof", "nr", "hausnr", "tel", "str", "hr", "fr", "frl", "bzw", "ca", "usw", "evtl", "ggf",
                 "inkl", "zzgl", "vgl", "etc", "mio", "mrd", "st", "abs", "bsp", "geb", "gegr", "jh", "jhd", "max",
                 "min", "mind", "sog", "spät", "tsd", "u", "z", "mr", "mrs", "ms", "dipl", "ing", "med", "rer", "nat"}),
      makeTable({"und", "sowie", "außerdem", "dann", "plus"}),
      makeTable({"the", "a", "and", "to", "of", "on", "at", "for", "with", "is", "are", "were", "i", "i'm", "you",
                 "your", "my", "me", "we", "our", "it", "it's", "this", "that", "be", "can", "have", "has", "please",
                 "from", "by", "up", "out", "not", "don't", "i'll", "let's", "just", "about", "thanks", "thank",
                 "hello", "dear", "best", "regards", "what", "when", "where", "how", "call", "buy", "pay", "book",
                 "send", "lunch", "dinner", "pick", "happy", "birthday", "pm", "monday", "tuesday", "wednesday",
                 "thursday", "friday", "saturday", "sunday"}),
      makeTable({"der", "die", "das", "und", "ich", "du", "ist", "nicht", "mit", "wir", "zu", "ein", "eine", "einen",
                 "auf", "für", "bitte", "dass", "den", "dem", "des", "mir", "dir", "es", "noch", "auch", "uns", "habe",
                 "hab", "kann", "wie", "am", "um", "im", "vor", "was", "schon", "mal", "heute", "morgen", "von", "bei",
                 "bis", "zum", "zur", "sind", "bin", "hast", "wird", "sie", "er", "ihr", "aber", "oder", "wenn",
                 "liebe", "hallo", "danke", "gerne", "gern", "kannst", "muss"}),
      makeTable({"ich", "du", "wir", "ihr", "er", "es", "man", "mich", "dich", "uns", "euch", "mir", "dir", "ihm",
                 "ihn", "bin", "bist", "ist", "sind", "seid", "war", "waren", "habe", "hab", "hast", "hat", "haben",
                 "hatte", "kann", "kannst", "können", "muss", "musst", "müssen", "will", "willst", "wollen", "soll",
                 "sollst", "sollen", "mag", "magst", "werde", "wirst", "wird", "werden", "würde", "gehe", "geht",
                 "gehen", "komme", "kommt", "kommen", "mache", "machst", "macht", "sag", "sage", "sagt", "weiß",
                 "glaube", "denke", "finde", "bitte", "danke", "hallo", "hi", "hey", "tschüss", "servus", "moin",
                 "okay", "ok", "ja", "nein", "genau", "super", "prima", "gut", "guten", "liebe", "lieber", "grüße",
                 "gruß", "wie", "was", "warum", "wo", "wann", "wer", "wieso", "weshalb", "nicht", "kein", "keine",
                 "noch", "schon", "mal", "doch", "auch", "nur", "so", "sehr", "gerade", "jetzt", "später", "bis",
                 "wenn", "weil", "dass", "ob", "aber", "oder", "anbei", "anliegend", "beiliegend", "beigefügt",
                 "angehängt", "hiermit", "frohe", "frohes", "frohen", "schöne", "schönes", "schönen", "herzliche",
                 "herzliches", "herzlichen", "beileid", "glückwunsch", "glückwünsche", "gratulation", "gratuliere",
                 "besserung", "gelingen", "weihnachten", "ostern", "neujahr", "gute", "gutes", "alles", "viel",
                 "viele", "erfolg", "willkommen", "mitgefühl", "familie", "gruss"}),
      makeTable({"der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "beim", "bei", "zum",
                 "zur", "termin", "an", "am", "um", "noch", "mal", "bitte", "auch", "also", "ach", "äh", "ähm", "ans",
                 "aufs", "zu", "kauf", "kaufe", "kaufen", "hol", "hole", "holen", "besorg", "besorge", "besorgen",
                 "bring", "bringe", "mitbringen", "mitnehmen", "mit", "vom", "für", "einkaufen", "danach", "vorher",
                 "anschließend"}),
      makeTable({"der", "die", "das", "mein", "meine", "unser", "unsere", "dein", "deine", "sein", "seine", "ihr",
                 "ihre", "ein", "eine", "eure"}),
      makeTable({"die", "meine", "unsere", "deine", "seine", "ihre", "eure"}),
      makeTable({"mit", "bei", "beim", "im", "in", "am", "an", "auf", "für", "zum", "zur", "vom", "von", "nach", "aus",
                 "gegen", "über", "unter", "vor", "ins", "der", "die", "das", "dem", "den", "des", "ein", "eine",
                 "einem", "einen", "einer", "und", "oder", "mit'm", "zu"}),
      makeTable({"erst", "zuerst", "jetzt", "nicht", "spät", "direkt", "bitte"}),
      makeTable({"ab", "an", "auf", "aus", "ein", "mit", "nach", "vor", "zurück", "weg", "her", "hin", "zu", "durch",
                 "rein", "raus", "rüber", "los", "fest", "vorbei"}),
      makeTable({"daran", "dran", "dass", "ich", "wir", "mich", "uns"}),
      makeTable({"der", "die", "das", "den", "dem", "noch", "mal", "bitte", "auch"}),
  };
  // The index is not checked, so which must be one of the declared enumerators.
  return tables[static_cast<std::size_t>(which)];
}

// Apostrophes, straight or typographic, and hyphens belong to the word, so "mit'm" and "E-Mail"
// stay whole.
bool isWordChar(const text::Grapheme& g, std::string_view text) {
  if (text::isLetterOrDigit(g.first)) return true;
  std::string_view s = g.in(text);
  return s == "'" || s == "\xE2\x80\x99" || s == "-";
}

}  // namespace

// Splits at everything that is not a word character: "Milch, 2x E-Mail" gives "Milch", "2x" and
// "E-Mail", and "15:30" gives "15" and "30". A hyphen standing alone also comes back as a word.
// Plain ASCII takes a byte loop and other text goes by graphemes; both must follow the same rule,
// so a change to one belongs in the other.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  bool ascii = true;
  // The bytes are read as unsigned because a signed char would make those above 0x7F negative, and
  // they would pass as ASCII.
  for (unsigned char ch : text) ascii = ascii && ch < 0x80;
  if (ascii) {
    // In ASCII the letters, digits, "'" and "-" are the word characters.
    auto wordChar = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c == '-';
    };
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && !wordChar(text[i])) ++i;
      std::size_t start = i;
      while (i < text.size() && wordChar(text[i])) ++i;
      if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
  }
  constexpr std::size_t none = std::string_view::npos;
  // Holds the byte offset where the current word began, or none between words.
  std::size_t open = none;
  for (const text::Grapheme& g : text::graphemes(text)) {
    if (isWordChar(g, text)) {
      if (open == none) open = g.start;
    } else if (open != none) {
      out.emplace_back(text.substr(open, g.start - open));
      open = none;
    }
  }
  // A word that reaches the end of the text has no separator behind it to close it.
  if (open != none) out.emplace_back(text.substr(open));
  return out;
}

// Matches whole words without regard to case. A word of lower-case ASCII is already its own key,
// so "und" is looked up directly, while "Und" and "für" go through lowerKey first.
bool isIn(WordSet set, std::string_view word) {
  const auto& entries = table(set).set;
  bool plain = true;  // ASCII lower case: the word is its own key
  for (unsigned char ch : word) plain = plain && ch < 0x80 && !(ch >= 'A' && ch <= 'Z');
  if (plain) return entries.find(word) != entries.end();
  return entries.find(text::lowerKey(word)) != entries.end();
}

// Returns the table's own list in written order, without a copy; hasVerbAfterSubject walks the
// particles this way.
const std::vector<std::string>& entries(WordSet set) { return table(set).list; }

// Returns the byte range of the first pattern that matches in the order of the list, which need
// not be the leftmost cue: in "Aufgabe: nicht vergessen" the range covers "nicht vergessen".
// reminderTask cuts this range out of the text, so optional words such as "daran" are part of the
// match.
std::optional<text::TextRange> reminderCue(std::string_view text) {
  static const std::array<Regex, 5> cues = {
      Regex("(?i)\\berinner(e|n|t)?\\s+(mich|uns)(\\s+(daran|dran))?(\\s+(an|dass))?\\b"),
      Regex("(?i)\\bnicht\\s+vergessen\\b"),
      Regex("(?i)\\bdenk(e)?\\s+(dran|daran)(\\s+an)?\\b"),
      Regex("(?i)\\bto-?do\\b:?"),
      Regex("(?i)\\baufgabe\\b:?"),
  };
  // Each cue needs its stem in the text; a folded look for the stems spares most
  // searches (the patterns themselves still decide).
  static const char* stems[] = {"erinner", "vergessen", "denk", "do", "aufgabe"};
  // The folded copy serves the stem check alone. The search runs on the original text, because
  // folding can change byte lengths and would shift the range.
  const std::string f = text::foldedAsIs(text);
  for (std::size_t i = 0; i < cues.size(); ++i) {
    // stems[i] belongs to cues[i], so both arrays must change together; a stem that its pattern
    // does not require would hide matches. A chance hit such as "do" in "dort" only costs a
    // search.
    if (f.find(stems[i]) == std::string::npos) continue;
    if (auto m = cues[i].search(text)) return m->range;
  }
  return std::nullopt;
}

}  // namespace quorvin::Sorter
