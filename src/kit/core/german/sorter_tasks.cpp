// Whole sentences that become tasks (spoken reminders, «ich muss …» enumerations) and
// the whole-note task.
#include "base/regex.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {

namespace text = murvel::text;
using text::Regex;

namespace {

// The optional words are accepted in this order only. In "Ich muss heute noch Milch kaufen" the
// match ends right before "Milch", and both users of the pattern cut there.
const Regex& todoLead() {
  static const Regex lead(
      "(?i)^\\s*(ich\\s+muss|ich\\s+sollte|wir\\s+müssen|wir\\s+sollten)(\\s+heute)?(\\s+noch)?(\\s+unbedingt)?\\s+");
  return lead;
}

std::string stripTodoLead(std::string_view text) {
  if (auto m = todoLead().search(text)) return std::string(text.substr(m->range.end));
  return std::string(text);
}

// Ranges are half-open, so [0,5) and [5,8) only touch and do not overlap; an empty range overlaps
// nothing.
bool overlaps(const text::TextRange& a, const text::TextRange& b) {
  return a.length() > 0 && b.length() > 0 && a.start < b.end && b.start < a.end;
}

std::string joinWords(const std::vector<std::string>& ws) {
  std::string out;
  for (const std::string& w : ws) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

bool beginsUpper(std::string_view w) {
  auto gs = text::graphemes(w);
  return !gs.empty() && text::isUpper(gs[0].first);
}

}  // namespace

// Turns a spoken reminder into a task by cutting out the cue and the date and making a title of
// the remaining words. It gives up unless the cue opens the text, a date is found and the rest
// looks like a thing. Questions are refused.
std::optional<ReminderDraft> reminderTask(std::string_view text, TimePoint now, const Calendar& calendar) {
  static const Regex notReminder("(?i)^(to|aufgabe)");
  static const Regex dassIch("(?i)\\bdass\\s+(ich|wir)\\b");
  std::string_view t = text::trimSpaceCharacters(text);
  if (text::endsWith(t, "?")) return std::nullopt;
  auto cue = reminderCue(t);
  if (!cue) return std::nullopt;
  if (!text::trimSpaceAndTabCharacters(t.substr(0, cue->start)).empty()) return std::nullopt;
  // reminderCue also reports "To-do" and "Aufgabe", which are not requests to be reminded.
  if (notReminder.containedIn(t.substr(cue->start, cue->length()))) return std::nullopt;
  auto found = GermanDates::find(t, now, calendar);
  if (!found) return std::nullopt;
  // Cue and date are both cut from the text, so words claimed by both make the reading unusable.
  for (const text::TextRange& r : found->ranges)
    if (overlaps(r, *cue)) return std::nullopt;
  std::vector<text::TextRange> cut = found->ranges;
  cut.push_back(*cue);
  std::string rest = text::removingRanges(t, cut);
  // Must be read before the loop below, which drops "dass", "ich" and "wir".
  bool dass = dassIch.containedIn(rest);
  std::vector<std::string> ws;
  for (std::string& w : words(rest))
    if (!isIn(WordSet::reminderDropWords, w)) ws.push_back(std::move(w));
  // Undoes the infinitive with "zu": "den Müll zu entsorgen" loses "zu", and cleanTitle later
  // removes "den", leaving "Müll entsorgen".
  if (ws.size() > 1 && text::lowerKey(ws[ws.size() - 2]) == "zu") ws.erase(ws.end() - 2);
  if (dass && !ws.empty()) {
    std::string& last = ws.back();
    auto gs = text::graphemes(last);
    // Turns the verb of a "dass ich" clause into an infinitive: "anrufe" becomes "anrufen".
    // Capitalised words are left alone, so a noun such as "Blume" is not changed.
    if (!gs.empty() && text::isLower(gs[0].first) && text::endsWith(last, "e")) last += "n";
  }
  std::string t0 = cleanTitle(joinWords(ws), false);
  // Tested before capitalising, because a capital put on the first word would satisfy the
  // upper-case test by itself.
  if (!looksLikeThing(t0, 8, true)) return std::nullopt;
  return ReminderDraft(cleanTitle(t0, true), found->start(now, calendar), found->hour.has_value());
}

// Finds sentences such as "Ich muss Milch kaufen, Oma anrufen", where a lead opens the first of at
// least two pieces. The result maps the sentence number to the index of that first piece in ps and
// the function that strips its lead.
std::map<int, TodoLead> todoSentences(const std::vector<Piece>& ps, TimePoint now, const Calendar& calendar) {
  std::map<int, std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < ps.size(); ++k) groups[ps[k].sentence].push_back(k);
  std::map<int, TodoLead> out;
  for (const auto& [sentence, positions] : groups) {
    if (positions.size() < 2 || ps[positions[0]].question) continue;
    auto m = todoLead().search(ps[positions[0]].text);
    if (!m) continue;
    std::vector<std::string> candidates{ps[positions[0]].text.substr(m->range.end)};
    for (std::size_t k = 1; k < positions.size(); ++k) candidates.push_back(ps[positions[k]].text);
    // All or nothing: one candidate that is too short or long, lacks an infinitive, holds a
    // sentence word or has a date keeps the whole sentence out of the result.
    bool all = true;
    for (const std::string& c : candidates) {
      std::string title = todoTitle(c);
      auto ws = words(title);
      bool ok = ws.size() >= 2 && ws.size() <= 5 && endsWithInfinitive(title);
      for (std::size_t w = 0; ok && w < ws.size(); ++w)
        if (isIn(WordSet::sentenceWords, ws[w])) ok = false;
      if (ok) {
        bool upper = false;
        for (const std::string& w : ws) upper = upper || beginsUpper(w);
        ok = upper;
      }
      if (ok) ok = !GermanDates::find(c, now, calendar);
      if (!ok) {
        all = false;
        break;
      }
    }
    if (all) out[sentence] = TodoLead{positions[0], stripTodoLead};
  }
  return out;
}

SortResult wholeText(std::string_view text, TimePoint now, const Calendar& calendar) {
  // The notes keep the full text, so nothing is lost when the title is shortened.
  ReminderDraft task(reminderTitle(text, 60), std::nullopt, false, std::string(text));
  if (auto d = deadline(text, now, calendar)) {
    task.due = d->start(now, calendar);
    task.dueHasTime = d->hour.has_value();
  }
  SortResult r;
  r.tasks.push_back(std::move(task));
  return r;
}

// Accepts a date as deadline only right behind a single "bis"; two of them are ambiguous and give
// nothing. Ranges in the result count from the text after "bis", not from the start of the note.
std::optional<GermanDates::Found> deadline(std::string_view text, TimePoint now, const Calendar& calendar) {
  static const Regex bis("(?i)\\bbis\\s+(zum\\s+|zur\\s+|spätestens\\s+)?");
  std::string joined;
  for (const std::string& s : sentences(text))
    if (!text::endsWith(text::trimSpaceCharacters(s), "?")) joined += s;
  auto ms = bis.findAll(joined);
  if (ms.size() != 1) return std::nullopt;
  std::string_view after = std::string_view(joined).substr(ms[0].range.end);
  auto found = GermanDates::find(after, now, calendar);
  if (!found || !found->day || found->ranges.empty()) return std::nullopt;
  // Takes the smallest start rather than relying on the order of the ranges.
  std::size_t lowest = found->ranges[0].start;
  for (const text::TextRange& r : found->ranges) lowest = std::min(lowest, r.start);
  std::string before = text::lowerKey(text::trimSpaceAndTabCharacters(after.substr(0, lowest)));
  // "bis am Freitag" passes, but other words in between, as in "bis die Ferien", mean that "bis"
  // does not refer to the date.
  if (before.empty() || before == "am" || before == "den") return found;
  return std::nullopt;
}

// Uses the first line of the first sentence, or the whole trimmed text if only punctuation
// remains. The length counts graphemes, so an umlaut is not split. With a limit of 12, "Blumen
// gießen heute" is cut to "Blumen gieße", then back to the last blank, giving "Blumen…".
std::string reminderTitle(std::string_view text, std::size_t maxLength) {
  auto ss = sentences(text);
  std::string_view base = text;
  if (!ss.empty()) {
    base = ss[0];
    std::string_view first = text.substr(0, ss[0].size());
    for (const text::Grapheme& g : text::graphemes(first)) {
      if (text::isLineFeed(g, first)) {
        base = first.substr(0, g.start);
        break;
      }
    }
  }
  std::string title(text::trimSpaceCharactersAnd(base, " .!?:,;"));
  if (title.empty()) title = std::string(text::trimSpaceCharacters(text));
  auto gs = text::graphemes(title);
  if (gs.size() <= maxLength) return title;
  // The zero case is split off because gs[maxLength - 1] would be out of range.
  std::string_view cut = std::string_view(title).substr(0, maxLength == 0 ? 0 : gs[maxLength - 1].end);
  // A single long word has no blank to fall back to and is cut at the limit.
  if (auto space = cut.rfind(' '); space != std::string_view::npos) cut = cut.substr(0, space);
  return std::string(text::trimCharactersOf(cut, " ,;:")) + "\xE2\x80\xA6";
}

}  // namespace quorvin::Sorter
