// Classification of one piece of a note: list item, task, calendar event or text.
#include "base/regex.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {

namespace text = murvel::text;
using text::Regex;
using text::RegexMatch;

namespace {

std::string rest(std::string_view text, const RegexMatch& m) { return std::string(text.substr(m.range.end)); }

}  // namespace

// Turns a sentence about an appointment into a title: «wir treffen uns mit Anna» gives «Treffen
// mit Anna», and «Die Party findet im Garten statt» gives «Die Party im Garten». Text that fits no
// pattern comes back unchanged.
std::string meetingTitle(std::string_view text) {
  static const Regex meet("(?i)^\\s*(ich\\s+treffe\\s+mich|wir\\s+treffen\\s+uns)(\\s+|$)");
  static const Regex isSentence("^\\s*(([Dd]er|[Dd]ie|[Dd]as)\\s+)?\\p{Lu}[\\p{L}-]+\\s+ist(\\s+|$)");
  static const Regex ist("\\s+ist(\\s+|$)");
  static const Regex takesPlace("(?i)^\\s*((der|die|das)\\s+)?\\p{Lu}\\p{L}+\\s+findet\\s+.*\\bstatt\\s*$");
  static const Regex findetStatt("(?i)\\s+(findet|statt)\\b");
  if (auto m = meet.search(text)) {
    std::string r(text::trimSpaceAndTabCharacters(rest(text, *m)));
    return r.empty() ? "Treffen" : "Treffen " + r;
  }
  // The match ends right after «ist», so only that verb goes: «Zahnarzt ist in Köln» becomes
  // «Zahnarzt in Köln», and an «ist» further on stays.
  if (auto m = isSentence.search(text)) {
    std::string matched(text.substr(m->range.start, m->range.length()));
    return ist.replaceAll(matched, " ") + rest(text, *m);
  }
  if (takesPlace.containedIn(text)) return findetStatt.replaceAll(text, "");
  return std::string(text);
}

// The lead-in goes only if the rest points to an appointment: «ich muss zum Arzt» gives «zum
// Arzt», while «ich muss Milch kaufen» stays whole.
std::string stripSpeakerLeadIn(std::string_view text) {
  static const Regex lead("(?i)^\\s*(ich\\s+(habe|hab|muss)|wir\\s+(haben|müssen))\\s+");
  static const Regex appointment("(?i)(^|\\s)(\\p{L}*termin\\p{L}*|zum|zur|beim)(\\s|$)");
  if (auto m = lead.search(text)) {
    std::string r = rest(text, *m);
    if (appointment.containedIn(r)) return r;
  }
  return std::string(text);
}

// With the date cut out, the verb that followed it can stand first: «ist Zahnarzt» becomes
// «Zahnarzt». The space required after the verb keeps «Istanbul» intact.
std::string stripEventLeadIn(std::string_view text) {
  static const Regex lead(
      "(?i)^\\s*(ist|sind|gibt\\s+es|gibt's|habe?\\s+ich|haben\\s+wir|hat\\s+\\p{Lu}\\p{L}+|muss\\s+ich|"
      "müssen\\s+wir|geht('s|\\s+es))\\s+");
  if (auto m = lead.search(text)) return rest(text, *m);
  return std::string(text);
}

// A hit means that part of a date outlived the cutting of the found ranges, and `classify` then
// gives text. Of four-character numbers, 1900 to 2100 count: «2025» does, «1200» does not.
bool hasDateRemnant(std::string_view text) {
  for (const std::string& w : words(text)) {
    if (isIn(WordSet::dateRemnants, w)) return true;
    if (text::graphemeLength(w) == 4) {
      if (auto y = text::parseInt(w); y && *y >= 1900 && *y <= 2100) return true;
    }
  }
  return false;
}

// A thing without a date is an item, or a task if it has a cue. With a date it is a task when
// there is a cue or no hour, otherwise an event. What fails the tests is text.
Part classify(std::string_view text, TimePoint now, const Calendar& calendar) {
  auto cue = reminderCue(text);
  std::string s = cue ? text::removingRanges(text, {*cue}) : std::string(text);
  auto found = GermanDates::find(s, now, calendar);
  if (!found) {
    std::string t = cleanTitle(s, false);
    bool thing = cue ? looksLikeThing(t, 6, true) : looksLikeThing(t, 4, false);
    if (!thing) return Part::text();
    std::string title = cleanTitle(s, true);
    if (!cue) return Part::item(title);
    return Part::makeTask(ReminderDraft(title));
  }
  s = text::removingRanges(s, found->ranges);
  if (found->hour) s = stripEventLeadIn(stripSpeakerLeadIn(meetingTitle(s)));
  // The tests below use this uncapitalized form; a capitalized title would hide the lower-case
  // start that rules out an event.
  std::string t = cleanTitle(s, false);
  if (hasDateRemnant(t)) return Part::text();
  int n = static_cast<int>(words(t).size());
  int maxWords = 6;
  bool verbAllowed = false;
  if (!found->hour) {
    // A short infinitive phrase such as «Milch kaufen» may hold its verb without a cue when the
    // date has no hour.
    if (endsWithInfinitive(t) && n <= 4) {
      if (hasVerbAfterSubject(t, false)) return Part::text();
      verbAllowed = true;
    } else {
      verbAllowed = cue.has_value();
    }
  } else if (cue) {
    verbAllowed = true;
  } else {
    auto gs = text::graphemes(t);
    if (!gs.empty() && text::isLower(gs[0].first)) return Part::text();
    if (hasVerbAfterSubject(t, false)) return Part::text();
    maxWords = 8;
    verbAllowed = endsWithInfinitive(t) && n < 7;
  }
  if (!looksLikeThing(t, maxWords, verbAllowed)) return Part::text();
  std::string title = cleanTitle(s, true);
  auto start = found->start(now, calendar);
  if (cue || !found->hour) return Part::makeTask(ReminderDraft(title, start, found->hour.has_value()));
  // An event needs a start, while the task above is made even without one.
  if (!start) return Part::text();
  return Part::makeEvent(EventDraft(title, *start, found->durationMinutes.value_or(60)));
}

}  // namespace quorvin::Sorter
