// Titles and the thing test: the small judgements every decision of the sorter rests on.
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {

namespace text = murvel::text;

namespace {

// Joins the half-open span from..to; the caller must keep to within ws.size().
std::string joined(const std::vector<std::string>& ws, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out.push_back(' ');
    out += ws[i];
  }
  return out;
}

UChar32 firstCodePoint(std::string_view w) {
  auto gs = text::graphemes(w);
  return gs.empty() ? 0 : gs[0].first;
}

bool beginsUpper(std::string_view w) { return !w.empty() && text::isUpper(firstCodePoint(w)); }
bool beginsLower(std::string_view w) { return !w.empty() && text::isLower(firstCodePoint(w)); }
bool beginsNumber(std::string_view w) { return !w.empty() && text::isNumber(firstCodePoint(w)); }

}  // namespace

// Strips fillers at both ends but keeps inner ones: "den Brief an Oma noch" gives "Brief an Oma".
// Punctuation disappears because words() does not return it. Text made of fillers alone gives an
// empty string, which isDateOnly depends on.
std::string cleanTitle(std::string_view text, bool capitalize) {
  auto ws = words(text);
  std::size_t a = 0, b = ws.size();
  while (a < b && isIn(WordSet::fillers, ws[a])) ++a;
  while (b > a && isIn(WordSet::fillers, ws[b - 1])) --b;
  if (a == b) return {};
  std::string out = joined(ws, a, b);
  return capitalize ? text::capitalizedFirst(out) : out;
}

// Unlike cleanTitle, strips only at the front and always capitalises: "noch den Müll rausbringen"
// gives "Müll rausbringen".
std::string todoTitle(std::string_view text) {
  auto ws = words(text);
  std::size_t a = 0;
  while (a < ws.size() && isIn(WordSet::todoTitleLeads, ws[a])) ++a;
  if (a == ws.size()) return {};
  return text::capitalizedFirst(joined(ws, a, ws.size()));
}

// With verbAllowed one capitalised word anywhere is enough, so "Milch kaufen" passes. Without it
// the last word must begin with a capital or a number, so "frische Milch" passes and "Milch
// kaufen" fails.
bool looksLikeThing(std::string_view text, int maxWords, bool verbAllowed) {
  auto ws = words(text);
  // A negative limit is taken as 0, since the plain cast would turn it into a huge one.
  if (ws.empty() || ws.size() > static_cast<std::size_t>(maxWords < 0 ? 0 : maxWords)) return false;
  std::size_t letters = 0;
  bool anyNumber = false;
  for (const std::string& w : ws) {
    for (const text::Grapheme& g : text::graphemes(w)) {
      if (text::isLetter(g.first)) ++letters;
      if (text::isNumber(g.first)) anyNumber = true;
    }
  }
  if (letters < 2 && !anyNumber) return false;
  for (const std::string& w : ws)
    if (isIn(WordSet::sentenceWords, w)) return false;
  if (verbAllowed) {
    for (const std::string& w : ws)
      if (beginsUpper(w)) return true;
    return false;
  }
  return beginsUpper(ws.back()) || beginsNumber(ws.back());
}

// Skips an optional determiner and the capitalised words or numbers of the subject, then judges
// the first lower-case word by its ending. "Der Zug fährt" passes by its "t" unless pluralOnly is
// set; "Lisa und Tom kommen" passes because "und" joins two subjects.
bool hasVerbAfterSubject(std::string_view text, bool pluralOnly) {
  auto ws = words(text);
  bool plural = false, coordinated = false;
  std::size_t i = 0;
  if (!ws.empty() && isIn(WordSet::subjectDeterminers, ws[0])) {
    plural = isIn(WordSet::pluralDeterminers, ws[0]);
    i = 1;
  }
  const std::size_t first = i;
  std::optional<std::string> candidate;
  while (i < ws.size()) {
    const std::string& w = ws[i];
    if (beginsUpper(w) || beginsNumber(w)) {
      ++i;
      continue;
    }
    // Without a subject word behind the determiner there is nothing a verb could follow.
    if (i == first) return false;
    if (text::lowerKey(w) == "und" && i + 1 < ws.size() && beginsUpper(ws[i + 1])) {
      coordinated = true;
      ++i;
      continue;
    }
    candidate = w;
    break;
  }
  if (!candidate) return false;
  if (!beginsLower(*candidate)) return false;
  std::string c = text::lowerKey(*candidate);
  if (isIn(WordSet::nonVerbWords, c) || isIn(WordSet::nonVerbAdverbs, c)) return false;
  if (c == "sich") return !pluralOnly;
  if (text::endsWith(c, "en")) {
    std::size_t length = text::graphemeLength(c);
    // A particle with more than three letters after it points to an infinitive: "ausmessen" has 9
    // letters, more than 3 + 3, so "Die Fenster ausmessen" is refused.
    for (const std::string& particle : entries(WordSet::verbParticles))
      if (text::startsWith(c, particle) && length > text::graphemeLength(particle) + 3) return false;
    return plural || coordinated;
  }
  if (pluralOnly) return false;
  return text::endsWith(c, "t");
}

// Goes by form alone: "kaufen" passes, "tun" and "den" do not, and an adjective such as "neuen"
// passes too.
bool endsWithInfinitive(std::string_view text) {
  auto ws = words(text);
  if (ws.empty()) return false;
  const std::string& w = ws.back();
  return beginsLower(w) && text::endsWith(w, "en") && text::graphemeLength(w) > 3;
}

// Recognises items spoken without commas, such as "Milch Brot Eier", and returns them word by
// word. One lower-case word, filler or sentence word, or a date, refuses the whole run.
std::optional<std::vector<std::string>> nounRun(std::string_view text, TimePoint now, const Calendar& calendar) {
  auto ws = words(text);
  if (ws.size() < 3) return std::nullopt;
  for (const std::string& w : ws)
    if (!beginsUpper(w) || isIn(WordSet::fillers, w) || isIn(WordSet::sentenceWords, w)) return std::nullopt;
  if (GermanDates::find(text, now, calendar)) return std::nullopt;
  return ws;
}

}  // namespace quorvin::Sorter
