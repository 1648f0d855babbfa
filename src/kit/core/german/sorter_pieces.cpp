// Sentences and pieces: how a note is cut into the units that the sorter judges.
#include "base/regex.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {

namespace text = murvel::text;
using text::Regex;

namespace {

// Walks back from the stop over the unbroken run of letters and judges that run. No letters, as
// after a digit or a bracket, means no abbreviation. A single letter counts as one without a
// lookup, so at the last stop of "z.B." the run is just "B" and passes. Longer runs go to the
// table, where isIn ignores case and finds "Dr".
bool abbreviationBefore(std::string_view text, const std::vector<text::Grapheme>& gs, std::size_t stop) {
  std::size_t k = stop;
  while (k > 0 && text::isLetter(gs[k - 1].first)) --k;
  if (k == stop) return false;
  if (stop - k == 1) return true;
  return isIn(WordSet::abbreviations, text.substr(gs[k].start, gs[stop - 1].end - gs[k].start));
}

bool isSeparator(const text::Grapheme& g, std::string_view text) {
  // A CR LF pair is a line break as much as a bare line feed.
  return text::is(g, text, ',') || text::is(g, text, ';') || text::is(g, text, ':') || text::isLineFeed(g, text);
}

// The returned views point into s, so the string behind it must outlive them.
std::vector<std::string_view> spaceWords(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the last character so that a word touching the end is closed like the
  // others.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ' ' || s[i] == '\t') {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

// Expects the text without its stop: "Dr" gives true but "Dr." gives false, because the run of
// letters must reach the very end.
bool endsWithAbbreviation(std::string_view charactersBeforeStop) {
  auto gs = text::graphemes(charactersBeforeStop);
  return abbreviationBefore(charactersBeforeStop, gs, gs.size());
}

// The slices follow one another without gaps, blanks included: "Kauf Milch. Ruf Tom an!" gives
// "Kauf Milch." and " Ruf Tom an!". reminderTitle relies on this when it uses the length of the
// first sentence as a prefix length of the text.
std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> out;
  auto gs = text::graphemes(text);
  std::size_t start = 0;
  for (std::size_t i = 0; i < gs.size(); ++i) {
    // A mark inside a token, as in "10.30", cannot end a sentence, and in "Was?!" only the second
    // mark can.
    bool canEnd = i + 1 == gs.size() || text::isWhiteSpaceOrLineBreak(gs[i + 1].first);
    if (!canEnd) continue;
    bool ends = false;
    if (text::is(gs[i], text, '!') || text::is(gs[i], text, '?')) {
      ends = true;
    } else if (text::is(gs[i], text, '.')) {
      // A stop after a number may belong to an ordinal, so "am 3. Mai" stays in one sentence.
      // Testing i == 0 first keeps gs[i - 1] in range.
      ends = i == 0 || (!text::isNumber(gs[i - 1].first) && !abbreviationBefore(text, gs, i));
    }
    if (ends) {
      out.emplace_back(text.substr(start, gs[i].end - start));
      start = gs[i].end;
    }
  }
  // Text after the last closing mark still counts as a sentence, so nothing of the note is lost.
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

std::vector<Segment> splitPieces(std::string_view sentence) {
  std::vector<Segment> out;
  auto gs = text::graphemes(sentence);
  std::size_t start = 0;
  for (std::size_t i = 0; i < gs.size(); ++i) {
    if (!isSeparator(gs[i], sentence)) continue;
    // Keeps "1,5" and "10:30" whole, while "1, 5" is cut because a blank follows the comma.
    if (i > 0 && i + 1 < gs.size() && text::isNumber(gs[i - 1].first) && text::isNumber(gs[i + 1].first)) continue;
    // A line break can be two bytes, so it is stored as '\n' rather than as its first byte.
    char sep = text::isLineFeed(gs[i], sentence) ? '\n' : sentence[gs[i].start];
    out.push_back({std::string(sentence.substr(start, gs[i].start - start)), sep});
    start = gs[i].end;
  }
  // The last segment has no separator and is added even when empty, so the result holds at least
  // one segment.
  out.push_back({std::string(sentence.substr(start)), std::nullopt});
  return out;
}

// Cuts in three steps: sentences, then segments at separators, then runs of words between joiners.
// "Einkaufen: Milch, Brot und Eier" gives "Einkaufen" as label, "Milch", "Brot", and "Eier" with
// afterJoiner set.
std::vector<Piece> pieces(std::string_view text) {
  std::vector<Piece> raw;
  auto ss = sentences(text);
  for (std::size_t si = 0; si < ss.size(); ++si) {
    bool question = text::endsWith(text::trimSpaceCharacters(ss[si]), "?");
    for (const Segment& seg : splitPieces(ss[si])) {
      auto ws = spaceWords(seg.text);
      if (ws.empty()) continue;
      std::size_t before = raw.size();
      std::string collection;
      bool afterJoiner = false;
      auto close = [&](bool flag) {
        if (collection.empty()) return;
        raw.push_back({collection, static_cast<int>(si), question, false, flag});
        collection.clear();
      };
      for (std::string_view w : ws) {
        if (isIn(WordSet::joiners, w)) {
          // Closes the collected piece with the old flag before raising it, since the joiner marks
          // what follows and not what came before.
          close(afterJoiner);
          afterJoiner = true;
          continue;
        }
        if (!collection.empty()) collection.push_back(' ');
        collection.append(w);
      }
      close(afterJoiner);
      // The size check makes sure the label goes to a piece of this segment; a segment of joiners
      // alone adds none, and the mark would hit an earlier piece.
      if (seg.separator == ':' && raw.size() > before) raw.back().label = true;
    }
  }
  std::vector<Piece> out;
  for (Piece& p : raw) {
    // Trimming comes last, so a piece made up of nothing but these marks becomes empty here and is
    // dropped.
    p.text = std::string(text::trimSpaceCharactersAnd(p.text, " .!?:"));
    if (!p.text.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Puts each numbered item on its own line, which splitPieces then cuts at the line feed. It acts
// only when the text opens with item 1 and an item 2 follows. "1. Milch 2. Brot am 3. Mai" breaks
// before "2." but not before "3.", because a month name follows.
std::string splitInlineEnumeration(std::string_view text) {
  static const Regex opens("^\\s*1[.)]\\s+\\p{L}");
  static const Regex second("\\s2[.)]\\s+\\p{L}");
  static const Regex marker(
      "\\s+(\\d{1,2}[.)])\\s+(?!(Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|"
      "Dezember)\\b)(?=\\p{L})");
  if (!opens.containedIn(text) || !second.containedIn(text)) return std::string(text);
  return marker.replaceAll(text, "\n$1 ");
}

// True when nothing is left once the date, the event lead-in and outer fillers such as "am" are
// removed.
bool isDateOnly(std::string_view text, TimePoint now, const Calendar& calendar) {
  auto found = GermanDates::find(text, now, calendar);
  if (!found) return false;
  std::string rest = text::removingRanges(text, found->ranges);
  return cleanTitle(stripEventLeadIn(rest), false).empty();
}

// Glues a bare date to the piece after it, provided that piece has no date of its own: "Montag"
// and "Zahnarzt" become "Montag Zahnarzt". The result keeps the sentence, question and label of
// the second piece but afterJoiner of the first. A bare date at the end stays as it is.
std::vector<Piece> joinDateOnly(const std::vector<Piece>& ps, TimePoint now, const Calendar& calendar) {
  std::vector<Piece> out;
  for (std::size_t i = 0; i < ps.size();) {
    if (i + 1 < ps.size() && !reminderCue(ps[i].text) && isDateOnly(ps[i].text, now, calendar) &&
        !GermanDates::find(ps[i + 1].text, now, calendar)) {
      Piece joined = ps[i + 1];
      joined.text = ps[i].text + " " + ps[i + 1].text;
      joined.afterJoiner = ps[i].afterJoiner;
      out.push_back(std::move(joined));
      i += 2;
    } else {
      out.push_back(ps[i]);
      i += 1;
    }
  }
  return out;
}

bool looksEnglish(std::string_view text) {
  // Written as two words, "to do" would count "to" as an English marker in a German note.
  static const Regex toDo("(?i)\\bto\\s+do\\b");
  std::string t = toDo.replaceAll(text, "todo");
  int english = 0, german = 0;
  for (const std::string& w : words(t)) {
    if (isIn(WordSet::englishMarkers, w)) ++english;
    if (isIn(WordSet::germanMarkers, w)) ++german;
  }
  // A tie, including no markers at all, counts as not English.
  return english > german;
}

bool isLabel(std::string_view text, TimePoint now, const Calendar& calendar) {
  auto ws = words(text);
  if (ws.empty() || ws.size() > 3) return false;
  for (const std::string& w : ws)
    for (const text::Grapheme& g : text::graphemes(w))
      if (text::isNumber(g.first)) return false;
  return !GermanDates::find(text, now, calendar);
}

bool isLayoutCommand(std::string_view text) {
  static const Regex command(
      "(?i)^\\s*(neue[rn]?\\s+(zeile|absatz)|absatz|zeilenumbruch|komma|punkt|doppelpunkt|fragezeichen)\\s*$");
  return command.containedIn(text);
}

// Drops an opening such as "Wir brauchen noch" only if the rest passes as a thing of at most four
// words. "Wir brauchen noch Milch" gives "Milch"; otherwise the text comes back unchanged.
std::string stripListLeadIn(std::string_view text) {
  static const Regex lead(
      "(?i)^\\s*(für\\s+(den|die|das)\\s+\\p{L}+\\s+)?(wir\\s+brauchen|brauchen\\s+wir|ich\\s+brauche|brauche\\s+ich|"
      "brauchen|bitte\\s+kaufen|bitte\\s+besorgen|einpacken|mitnehmen)(\\s+noch)?\\s+");
  auto m = lead.search(text);
  if (!m) return std::string(text);
  std::string rest(text.substr(m->range.end));
  if (looksLikeThing(cleanTitle(rest, false), 4, false)) return rest;
  return std::string(text);
}

// Returns nothing when there is no marker or no text behind it, so a result is never empty. With
// numbers set, "3. Mai" would become "Mai"; callers that must keep such dates pass false.
std::optional<std::string> stripEnumeration(std::string_view text, bool numbers) {
  static const Regex withNumbers(
      "(?i)^\\s*(\\d{1,2}[.)]|[-•*–]|erstens|zweitens|drittens|viertens|fünftens|sechstens)\\s+");
  static const Regex withoutNumbers("(?i)^\\s*([-•*–]|erstens|zweitens|drittens|viertens|fünftens|sechstens)\\s+");
  auto m = (numbers ? withNumbers : withoutNumbers).search(text);
  if (!m || m->range.end >= text.size()) return std::nullopt;
  return std::string(text.substr(m->range.end));
}

bool hasListCue(std::string_view text) {
  // The word boundaries keep "verkaufen" from matching through "kaufen".
  static const Regex cue(
      "(?i)\\b(einkaufsliste|einkaufen|einkauf|kaufen|besorgen|mitbringen|liste|to-?dos?|einpacken|packliste|"
      "erstens)\\b");
  return cue.containedIn(text);
}

}  // namespace quorvin::Sorter
