// The sorter driver: one dictated note in, list items, tasks, events and leftover out.
#include "kit/core/german/sorter.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "kit/core/german/regex.h"

namespace quorvin::Sorter {

namespace {

const Regex& listTitlePattern() {
  static const Regex re(
      "(?i)^\\s*((auf\\s+die\\s+)?(einkaufs)?liste|(für\\s+den\\s+)?einkauf(en)?|einkaufszettel|to-?do-?liste)\\s*$");
  return re;
}

SortResult leftoverOnly(const std::string& trimmed) {
  SortResult r;
  r.leftover.push_back(trimmed);
  return r;
}

struct ItemInfo {
  std::size_t index;
  std::string text;
  std::size_t words;
  std::optional<Uuid> event;
};

struct LeftoverEntry {
  long index;
  std::string text;
};

}  // namespace

SortResult sort(std::string_view text, TimePoint now, const Calendar& calendar, bool explicit_) {
  static const Regex numbered("^\\s*\\d{1,2}[.)]\\s");
  static const Regex labelCue("(?i)(liste|einkauf|zettel|pack|aufgaben|to-?dos?|erledigen|mitnehmen|besorgen)");
  static const Regex leadingFuer("(?i)^\\s*für\\s+");
  static const Regex todoStylePattern("(?i)(to-?do|aufgabe|erledigen)");

  const std::string trimmed(chars::trimWhitespace(text));
  if (trimmed.empty()) return SortResult{};
  if (looksEnglish(trimmed)) return leftoverOnly(trimmed);
  const std::string normalized = splitInlineEnumeration(trimmed);

  std::vector<ReminderDraft> listItems, tasks;
  std::vector<EventDraft> events;
  std::vector<LeftoverEntry> leftoverEntries;
  std::unordered_map<Uuid, ItemInfo> itemInfo;
  std::set<int> reminderSentences, timedSentences;
  std::optional<std::string> listTitle;
  std::optional<GermanDates::Found> listDate;
  std::set<Uuid> listTaskIds;
  std::optional<Uuid> leadId;
  std::optional<std::pair<Uuid, int>> lastEvent;
  bool afterEvent = false, pendingCue = false;
  std::size_t totalWords = 0, textWords = 0;
  bool sawListHint = false, sawEnumeration = false, sawLayoutCommand = false;

  const auto ss = sentences(normalized);
  for (std::size_t i = 0; i < ss.size(); ++i) {
    if (auto task = reminderTask(ss[i], now, calendar)) {
      if (i == 0) leadId = task->id;
      tasks.push_back(std::move(*task));
      reminderSentences.insert(static_cast<int>(i));
      totalWords += words(ss[i]).size();
    }
  }
  for (std::size_t j = 0; j < ss.size(); ++j) {
    if (reminderSentences.count(static_cast<int>(j))) continue;
    auto found = GermanDates::find(ss[j], now, calendar);
    if (!found) continue;
    if (!hasVerbAfterSubject(chars::removingRanges(ss[j], found->ranges), true)) continue;
    timedSentences.insert(static_cast<int>(j));
    leftoverEntries.push_back({static_cast<long>(j) - 1000, std::string(chars::trimWhitespace(ss[j]))});
    std::size_t n = words(ss[j]).size();
    textWords += n;
    totalWords += n;
  }

  std::vector<Piece> kept;
  for (Piece& p : joinDateOnly(pieces(normalized), now, calendar))
    if (!reminderSentences.count(p.sentence) && !timedSentences.count(p.sentence)) kept.push_back(std::move(p));
  std::size_t numberedCount = 0;
  for (const Piece& p : kept)
    if (numbered.containedIn(p.text)) ++numberedCount;
  const auto todoLeads = todoSentences(kept, now, calendar);

  for (std::size_t k = 0; k < kept.size(); ++k) {
    const Piece& p = kept[k];
    // List title.
    bool isTitle = listTitlePattern().containedIn(p.text);
    if (!isTitle && p.label && words(p.text).size() <= 6 && labelCue.containedIn(p.text)) isTitle = true;
    if (!isTitle && p.label) {
      // «Für Montag:» names the day of the list.
      if (auto m = leadingFuer.search(p.text); m && m->range.end > 0) {
        if (isDateOnly(std::string_view(p.text).substr(m->range.end), now, calendar)) isTitle = true;
      }
    }
    if (isTitle) {
      if (!listTitle) listTitle = chars::capitalizedFirst(chars::trimWhitespaceAnd(p.text, " :"));
      if (auto f = GermanDates::find(p.text, now, calendar); f && f->day) listDate = f;
      sawListHint = true;
      continue;
    }
    // A cue with nothing else waits for the next handled piece.
    if (auto cue = reminderCue(p.text)) {
      std::string around = p.text.substr(0, cue->start) + p.text.substr(cue->end);
      if (cleanTitle(around, true).empty()) {
        pendingCue = true;
        continue;
      }
    }
    if (p.label && isLabel(p.text, now, calendar)) continue;
    if (isLayoutCommand(p.text)) {
      sawLayoutCommand = true;
      continue;
    }
    std::string t = stripListLeadIn(p.text);
    if (t != p.text) sawListHint = true;
    if (auto rest = stripEnumeration(t, numberedCount > 1)) {
      t = *rest;
      sawEnumeration = true;
    }
    if (pendingCue && !reminderCue(t)) t = "nicht vergessen " + t;
    const std::size_t n = words(t).size();
    if (n == 0) {
      pendingCue = false;
      continue;
    }
    totalWords += n;
    pendingCue = false;

    if (p.question) {
      leftoverEntries.push_back({static_cast<long>(k), t});
      textWords += n;
      afterEvent = false;
      continue;
    }
    if (auto lead = todoLeads.find(p.sentence); lead != todoLeads.end()) {
      if (k == lead->second.first) t = lead->second.strip(t);
      tasks.emplace_back(todoTitle(t));
      afterEvent = false;
      continue;
    }
    if (auto run = nounRun(t, now, calendar)) {
      for (std::string& w : *run) listItems.emplace_back(std::move(w));
      afterEvent = false;
      continue;
    }
    if ((p.label || listDate || listTitle) && !GermanDates::find(t, now, calendar)) {
      bool todoStyle = listDate.has_value() || (listTitle && todoStylePattern.containedIn(*listTitle));
      std::string candidate = todoStyle ? todoTitle(t) : cleanTitle(t, false);
      if (endsWithInfinitive(candidate) && (looksLikeThing(candidate, 6, true) || (p.label && n == 1))) {
        tasks.emplace_back(todoStyle ? todoTitle(t) : cleanTitle(t, true));
        listTaskIds.insert(tasks.back().id);
        afterEvent = false;
        continue;
      }
    }
    Part part = classify(t, now, calendar);
    switch (part.kind) {
      case Part::Kind::item: {
        ReminderDraft item(part.title);
        bool belongs = afterEvent && !p.afterJoiner && lastEvent && lastEvent->second == p.sentence && n < 4;
        itemInfo.emplace(item.id, ItemInfo{k, t, n, belongs ? std::optional<Uuid>(lastEvent->first) : std::nullopt});
        listItems.push_back(std::move(item));
        afterEvent = belongs;
        break;
      }
      case Part::Kind::task:
        tasks.push_back(std::move(*part.task));
        afterEvent = false;
        break;
      case Part::Kind::event: {
        EventDraft& e = *part.event;
        lastEvent = std::pair<Uuid, int>(e.id, p.sentence);
        if (!leadId && p.sentence == 0) {
          if (auto f = GermanDates::find(t, now, calendar); f && f->day) leadId = e.id;
        }
        events.push_back(std::move(e));
        afterEvent = true;
        break;
      }
      case Part::Kind::text:
        leftoverEntries.push_back({static_cast<long>(k), t});
        textWords += n;
        afterEvent = false;
        break;
    }
  }

  const bool listCue = sawListHint || sawEnumeration || hasListCue(trimmed);
  const bool hasOther = !leftoverEntries.empty() || !events.empty() || !tasks.empty();
  bool allLinked = true;
  for (const ReminderDraft& item : listItems) {
    auto info = itemInfo.find(item.id);
    if (info == itemInfo.end() || !info->second.event) allLinked = false;
  }
  bool backToText = false;
  if (listItems.size() == 1) backToText = !listCue && (!explicit_ || hasOther);
  if (listItems.size() == 2) backToText = !listCue && (!explicit_ || !leftoverEntries.empty() || allLinked);
  if (backToText) {
    for (const ReminderDraft& item : listItems) {
      auto info = itemInfo.find(item.id);
      if (info != itemInfo.end() && info->second.event) {
        auto e = std::find_if(events.begin(), events.end(),
                              [&](const EventDraft& ev) { return ev.id == *info->second.event; });
        if (e != events.end()) {
          e->title += ", " + item.title;
          continue;
        }
      }
      if (info != itemInfo.end()) {
        leftoverEntries.push_back({static_cast<long>(info->second.index), info->second.text});
        textWords += info->second.words;
      } else {
        leftoverEntries.push_back({static_cast<long>(kept.size()), item.title});
        textWords += 1;
      }
    }
    listItems.clear();
  }

  if (listItems.empty() && listTaskIds.empty()) listTitle.reset();
  if (listDate) {
    if (auto start = listDate->start(now, calendar)) {
      for (ReminderDraft& task : tasks) {
        if (listTaskIds.count(task.id) && !task.due) {
          task.due = start;
          task.dueHasTime = listDate->hour.has_value();
        }
      }
    }
  }
  std::stable_sort(leftoverEntries.begin(), leftoverEntries.end(),
                   [](const LeftoverEntry& a, const LeftoverEntry& b) { return a.index < b.index; });
  std::vector<std::string> leftoverTexts;
  for (LeftoverEntry& e : leftoverEntries) leftoverTexts.push_back(std::move(e.text));

  if (!listItems.empty() || !tasks.empty() || !events.empty()) {
    bool keep = false;
    if (!leadId && textWords >= 1 && 3 * textWords >= totalWords) {
      if (!explicit_) return leftoverOnly(trimmed);
      if (events.empty()) return wholeText(trimmed, now, calendar);
      keep = true;
    }
    if (!keep && !explicit_ && events.empty() && tasks.empty() && listItems.size() <= 1 && !listCue)
      return leftoverOnly(trimmed);
    if (!leftoverTexts.empty()) {
      std::optional<Uuid> target = leadId;
      if (!target && !events.empty()) target = events.front().id;
      if (!target && explicit_ && !tasks.empty()) target = tasks.front().id;
      if (target) {
        auto e = std::find_if(events.begin(), events.end(), [&](const EventDraft& ev) { return ev.id == *target; });
        if (e != events.end()) {
          e->notes = trimmed;
        } else {
          auto t = std::find_if(tasks.begin(), tasks.end(), [&](const ReminderDraft& r) { return r.id == *target; });
          if (t != tasks.end() && !t->notes) t->notes = trimmed;
        }
      }
    }
    SortResult r;
    r.listItems = std::move(listItems);
    r.tasks = std::move(tasks);
    r.events = std::move(events);
    r.leftover = std::move(leftoverTexts);
    r.listTitle = std::move(listTitle);
    return r;
  }
  if (totalWords == 0 && sawLayoutCommand) return leftoverOnly(trimmed);
  return explicit_ ? wholeText(trimmed, now, calendar) : leftoverOnly(trimmed);
}

std::string shape(std::string_view text, TimePoint now, const Calendar& calendar) {
  const std::string trimmed(chars::trimWhitespace(text));
  std::string out;
  for (const Piece& p : joinDateOnly(pieces(trimmed), now, calendar)) {
    std::string word;
    if (listTitlePattern().containedIn(p.text)) {
      word = "Überschrift";
    } else if (p.label && isLabel(p.text, now, calendar)) {
      word = "Beschriftung";
    } else if (isLayoutCommand(p.text)) {
      word = "Befehl";
    } else if (p.question) {
      word = "Frage";
    } else {
      std::string stripped = stripListLeadIn(p.text);
      if (nounRun(stripped, now, calendar)) {
        word = "Dinge";
      } else {
        switch (classify(stripped, now, calendar).kind) {
          case Part::Kind::item: word = "Ding"; break;
          case Part::Kind::task: word = "Aufgabe"; break;
          case Part::Kind::event: word = "Termin"; break;
          case Part::Kind::text:
            word = GermanDates::find(p.text, now, calendar) ? "Text mit Zeit" : "Text";
            break;
        }
      }
    }
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

}  // namespace quorvin::Sorter
