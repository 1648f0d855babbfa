// The sorter driver: one dictated note in, list items, tasks, events and leftover out.
#include "kit/core/german/sorter.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/regex.h"

namespace quorvin::Sorter {

namespace text = murvel::text;
using text::Regex;

namespace {

// Anchored at both ends, so the piece must be nothing but a title: «Einkaufsliste» and «für den
// Einkauf» match, «Liste für Montag» does not.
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

// What it takes to turn a list item back into text: the place, wording and word count of its
// piece, and the event it was said after, if any. Items from a noun run get no such record.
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

// One note being sorted: what each step has found so far.
class Sorting {
public:
  Sorting(std::string trimmed, TimePoint now, const Calendar& calendar, bool explicit_)
      : trimmed_(std::move(trimmed)), now_(now), calendar_(calendar), explicit_(explicit_) {}

  // Whole sentences are claimed first, and `keepOtherPieces` then drops their pieces by sentence
  // number, so `sentences` and `pieces` must number the same normalized text alike. The other
  // pieces go through `sortPiece` in spoken order, as a title, cue or event affects what follows
  // it. The title is checked only after small lists have gone back to text, since that step can
  // empty the list.
  SortResult run() {
    const std::string normalized = splitInlineEnumeration(trimmed_);
    const auto ss = sentences(normalized);
    takeReminderSentences(ss);
    takeTimedSentences(ss);
    keepOtherPieces(normalized);
    const auto todoLeads = todoSentences(kept_, now_, calendar_);
    for (std::size_t k = 0; k < kept_.size(); ++k) sortPiece(k, kept_[k], todoLeads);
    if (fewItemsAreText()) listItemsBackToText();
    if (listItems_.empty() && listTaskIds_.empty()) listTitle_.reset();
    dateListTasks();
    return result();
  }

private:
  using TodoLeads = std::map<int, TodoLead>;

  // Sentences that are reminders on their own ("erinnere mich ...").
  void takeReminderSentences(const std::vector<std::string>& ss) {
    // Reminder words count in `totalWords_` but not in `textWords_`, so they weigh against handing
    // the note back whole in `result`. A reminder in the first sentence becomes the lead.
    for (std::size_t i = 0; i < ss.size(); ++i) {
      if (auto task = reminderTask(ss[i], now_, calendar_)) {
        if (i == 0) leadId_ = task->id;
        tasks_.push_back(std::move(*task));
        reminderSentences_.insert(static_cast<int>(i));
        totalWords_ += words(ss[i]).size();
      }
    }
  }

  // Sentences with a time and a verb stay text, ahead of everything else.
  void takeTimedSentences(const std::vector<std::string>& ss) {
    for (std::size_t j = 0; j < ss.size(); ++j) {
      if (reminderSentences_.count(static_cast<int>(j))) continue;
      auto found = GermanDates::find(ss[j], now_, calendar_);
      if (!found) continue;
      if (!hasVerbAfterSubject(text::removingRanges(ss[j], found->ranges), true)) continue;
      timedSentences_.insert(static_cast<int>(j));
      // Sentence 2 gets the key -998, ahead of the pieces, whose keys start at 0; the sentences
      // keep their spoken order among themselves.
      leftoverEntries_.push_back({static_cast<long>(j) - 1000, std::string(text::trimSpaceCharacters(ss[j]))});
      std::size_t n = words(ss[j]).size();
      textWords_ += n;
      totalWords_ += n;
    }
  }

  void keepOtherPieces(const std::string& normalized) {
    static const Regex numbered("^\\s*\\d{1,2}[.)]\\s");
    for (Piece& p : joinDateOnly(pieces(normalized), now_, calendar_))
      if (!reminderSentences_.count(p.sentence) && !timedSentences_.count(p.sentence)) kept_.push_back(std::move(p));
    // Two or more pieces that open like «1. » or «2) » make `pieceText` pass `numbers` as true to
    // `stripEnumeration`; a lone «3. Mai» leaves it false.
    for (const Piece& p : kept_)
      if (numbered.containedIn(p.text)) ++numberedCount_;
  }

  // A full title match is enough by itself. Otherwise the piece must be a label that either holds
  // a cue word in at most six words or is «für» plus a date. The cue may sit inside a word:
  // «Einpacken» is found through «pack».
  bool isListTitle(const Piece& p) const {
    static const Regex labelCue("(?i)(liste|einkauf|zettel|pack|aufgaben|to-?dos?|erledigen|mitnehmen|besorgen)");
    static const Regex leadingFuer("(?i)^\\s*für\\s+");
    if (listTitlePattern().containedIn(p.text)) return true;
    if (!p.label) return false;
    if (words(p.text).size() <= 6 && labelCue.containedIn(p.text)) return true;
    // «Für Montag:» names the day of the list.
    if (auto m = leadingFuer.search(p.text); m && m->range.end > 0)
      return isDateOnly(std::string_view(p.text).substr(m->range.end), now_, calendar_);
    return false;
  }

  // The first title gives the name, while the day comes from the latest title that names one. A
  // time without a day does not count.
  void takeListTitle(const Piece& p) {
    if (!listTitle_) listTitle_ = text::capitalizedFirst(text::trimSpaceCharactersAnd(p.text, " :"));
    if (auto f = GermanDates::find(p.text, now_, calendar_); f && f->day) listDate_ = f;
    sawListHint_ = true;
  }

  // A piece that carries nothing to sort: a title, a lone cue, a label, a layout command.
  bool takenAsFrame(const Piece& p) {
    // Pieces taken here leave `sortPiece` before their words are counted, so a note made only of
    // them keeps `totalWords_` at 0.
    if (isListTitle(p)) {
      takeListTitle(p);
      return true;
    }
    // A cue with nothing else waits for the next handled piece.
    if (auto cue = reminderCue(p.text)) {
      std::string around = p.text.substr(0, cue->start) + p.text.substr(cue->end);
      if (cleanTitle(around, true).empty()) {
        pendingCue_ = true;
        return true;
      }
    }
    if (p.label && isLabel(p.text, now_, calendar_)) return true;
    if (isLayoutCommand(p.text)) {
      sawLayoutCommand_ = true;
      return true;
    }
    return false;
  }

  // The piece's text without list lead-ins and enumeration, with a waiting cue in front.
  std::string pieceText(const Piece& p) {
    // Removing a lead-in here, or an enumeration below, is also remembered as a sign of a list,
    // which `listCue` reads later.
    std::string t = stripListLeadIn(p.text);
    if (t != p.text) sawListHint_ = true;
    if (auto rest = stripEnumeration(t, numberedCount_ > 1)) {
      t = *rest;
      sawEnumeration_ = true;
    }
    // After a lone cue, «Milch» becomes «nicht vergessen Milch», and `sortPiece` counts the added
    // words too. A piece with its own cue is left alone.
    if (pendingCue_ && !reminderCue(t)) t = "nicht vergessen " + t;
    return t;
  }

  // Under a list title, label or date, an infinitive phrase is a task of that list.
  bool takenAsListTask(const Piece& p, const std::string& t, std::size_t n) {
    static const Regex todoStylePattern("(?i)(to-?do|aufgabe|erledigen)");
    // A piece with a date of its own is refused here and goes on to `classify`, which can give it
    // that date.
    if (!(p.label || listDate_ || listTitle_) || GermanDates::find(t, now_, calendar_)) return false;
    bool todoStyle = listDate_.has_value() || (listTitle_ && todoStylePattern.containedIn(*listTitle_));
    std::string candidate = todoStyle ? todoTitle(t) : cleanTitle(t, false);
    if (!endsWithInfinitive(candidate) || !(looksLikeThing(candidate, 6, true) || (p.label && n == 1))) return false;
    tasks_.emplace_back(todoStyle ? todoTitle(t) : cleanTitle(t, true));
    listTaskIds_.insert(tasks_.back().id);
    return true;
  }

  // The first reading that fits wins, with `classify` as the last resort. A frame returns before
  // `pendingCue_` is cleared, so a title between a lone cue and its piece does not lose the cue.
  void sortPiece(std::size_t k, const Piece& p, const TodoLeads& todoLeads) {
    if (takenAsFrame(p)) return;
    std::string t = pieceText(p);
    const std::size_t n = words(t).size();
    pendingCue_ = false;
    if (n == 0) return;
    totalWords_ += n;

    if (p.question) {
      addText(k, std::move(t), n);
      return;
    }
    if (auto lead = todoLeads.find(p.sentence); lead != todoLeads.end()) {
      if (k == lead->second.first) t = lead->second.strip(t);
      tasks_.emplace_back(todoTitle(t));
      afterEvent_ = false;
      return;
    }
    if (auto run = nounRun(t, now_, calendar_)) {
      for (std::string& w : *run) listItems_.emplace_back(std::move(w));
      afterEvent_ = false;
      return;
    }
    if (takenAsListTask(p, t, n)) {
      afterEvent_ = false;
      return;
    }
    placePart(k, p, std::move(t), n);
  }

  void addText(std::size_t k, std::string t, std::size_t n) {
    leftoverEntries_.push_back({static_cast<long>(k), std::move(t)});
    textWords_ += n;
    afterEvent_ = false;
  }

  void placePart(std::size_t k, const Piece& p, std::string t, std::size_t n) {
    Part part = classify(t, now_, calendar_);
    switch (part.kind) {
      case Part::Kind::item: {
        ReminderDraft item(part.title);
        // A short thing is linked to the event just before it in the same sentence. As
        // `afterEvent_` then takes the value of `belongs`, links chain: after an event, «Kuchen»
        // and «Blumen» can both belong to it, while an item of four words ends the chain.
        bool belongs = afterEvent_ && !p.afterJoiner && lastEvent_ && lastEvent_->second == p.sentence && n < 4;
        itemInfo_.emplace(item.id,
                          ItemInfo{k, t, n, belongs ? std::optional<Uuid>(lastEvent_->first) : std::nullopt});
        listItems_.push_back(std::move(item));
        afterEvent_ = belongs;
        break;
      }
      case Part::Kind::task:
        tasks_.push_back(std::move(*part.task));
        afterEvent_ = false;
        break;
      case Part::Kind::event: {
        EventDraft& e = *part.event;
        lastEvent_ = std::pair<Uuid, int>(e.id, p.sentence);
        // The first event with a day in the first sentence becomes the lead, which makes `result`
        // skip its test for too much text.
        if (!leadId_ && p.sentence == 0) {
          if (auto f = GermanDates::find(t, now_, calendar_); f && f->day) leadId_ = e.id;
        }
        events_.push_back(std::move(e));
        afterEvent_ = true;
        break;
      }
      case Part::Kind::text:
        addText(k, std::move(t), n);
        break;
    }
  }

  bool listCue() const { return sawListHint_ || sawEnumeration_ || hasListCue(trimmed_); }

  // One or two things without a list cue read as text rather than as a list.
  bool fewItemsAreText() const {
    // With `explicit_` set, a single thing stays a list if nothing else was found. Two things stay
    // one even beside tasks or events, unless there is leftover text or both are linked to an
    // event. Three or more are left as a list in any case.
    const bool hasOther = !leftoverEntries_.empty() || !events_.empty() || !tasks_.empty();
    bool allLinked = true;
    for (const ReminderDraft& item : listItems_) {
      auto info = itemInfo_.find(item.id);
      if (info == itemInfo_.end() || !info->second.event) allLinked = false;
    }
    if (listItems_.size() == 1) return !listCue() && (!explicit_ || hasOther);
    if (listItems_.size() == 2) return !listCue() && (!explicit_ || !leftoverEntries_.empty() || allLinked);
    return false;
  }

  // Things said right after an event join its title; the others go back to the text.
  void listItemsBackToText() {
    // A linked item extends the title: «Zahnarzt» and «Karte» give «Zahnarzt, Karte». Others
    // return under their piece's index, so they land where they were said. Noun-run items have no
    // record: they go behind all pieces and count as one word each. `totalWords_` is left alone,
    // as `sortPiece` has already counted these words.
    for (const ReminderDraft& item : listItems_) {
      auto info = itemInfo_.find(item.id);
      if (info != itemInfo_.end() && info->second.event) {
        auto e = std::find_if(events_.begin(), events_.end(),
                              [&](const EventDraft& ev) { return ev.id == *info->second.event; });
        if (e != events_.end()) {
          e->title += ", " + item.title;
          continue;
        }
      }
      if (info != itemInfo_.end()) {
        leftoverEntries_.push_back({static_cast<long>(info->second.index), info->second.text});
        textWords_ += info->second.words;
      } else {
        leftoverEntries_.push_back({static_cast<long>(kept_.size()), item.title});
        textWords_ += 1;
      }
    }
    listItems_.clear();
  }

  // The list's day is the due date of its tasks that have none.
  void dateListTasks() {
    // Runs after all pieces, so a day named late also reaches tasks taken earlier. Tasks made in
    // other ways are not in `listTaskIds_` and keep what they have.
    if (!listDate_) return;
    auto start = listDate_->start(now_, calendar_);
    if (!start) return;
    for (ReminderDraft& task : tasks_) {
      if (listTaskIds_.count(task.id) && !task.due) {
        task.due = start;
        task.dueHasTime = listDate_->hour.has_value();
      }
    }
  }

  // Moves the texts out, so it is good for one call. The sort must be stable because noun-run
  // items share one index.
  std::vector<std::string> leftoverTexts() {
    std::stable_sort(leftoverEntries_.begin(), leftoverEntries_.end(),
                     [](const LeftoverEntry& a, const LeftoverEntry& b) { return a.index < b.index; });
    std::vector<std::string> texts;
    for (LeftoverEntry& e : leftoverEntries_) texts.push_back(std::move(e.text));
    return texts;
  }

  // The whole note goes into the notes of the lead event or task.
  void attachNoteText() {
    // The lead comes first, then the first event, then, only with `explicit_`, the first task. An
    // event's notes are overwritten, while notes a task already has are kept.
    std::optional<Uuid> target = leadId_;
    if (!target && !events_.empty()) target = events_.front().id;
    if (!target && explicit_ && !tasks_.empty()) target = tasks_.front().id;
    if (!target) return;
    auto e = std::find_if(events_.begin(), events_.end(), [&](const EventDraft& ev) { return ev.id == *target; });
    if (e != events_.end()) {
      e->notes = trimmed_;
      return;
    }
    auto t = std::find_if(tasks_.begin(), tasks_.end(), [&](const ReminderDraft& r) { return r.id == *target; });
    if (t != tasks_.end() && !t->notes) t->notes = trimmed_;
  }

  SortResult result() {
    std::vector<std::string> texts = leftoverTexts();
    // Nothing could be sorted out. `explicit_` then sends the note to `wholeText`, unless a layout
    // command was seen and no words were counted.
    if (listItems_.empty() && tasks_.empty() && events_.empty()) {
      if (totalWords_ == 0 && sawLayoutCommand_) return leftoverOnly(trimmed_);
      return explicit_ ? wholeText(trimmed_, now_, calendar_) : leftoverOnly(trimmed_);
    }
    bool keep = false;
    // Without a lead, text that makes up a third of the words overrules the sorting: of 12 words,
    // 4 as text are enough (3 * 4 >= 12), 3 are not (9 < 12). Only an explicit call that found an
    // event keeps its parts.
    if (!leadId_ && textWords_ >= 1 && 3 * textWords_ >= totalWords_) {
      if (!explicit_) return leftoverOnly(trimmed_);
      if (events_.empty()) return wholeText(trimmed_, now_, calendar_);
      keep = true;
    }
    if (!keep && !explicit_ && events_.empty() && tasks_.empty() && listItems_.size() <= 1 && !listCue())
      return leftoverOnly(trimmed_);
    // Has to come before the moves below, while the drafts are still in `events_` and `tasks_`.
    if (!texts.empty()) attachNoteText();
    SortResult r;
    r.listItems = std::move(listItems_);
    r.tasks = std::move(tasks_);
    r.events = std::move(events_);
    r.leftover = std::move(texts);
    r.listTitle = std::move(listTitle_);
    return r;
  }

  const std::string trimmed_;
  const TimePoint now_;
  const Calendar& calendar_;
  const bool explicit_;

  std::vector<ReminderDraft> listItems_, tasks_;
  std::vector<EventDraft> events_;
  std::vector<LeftoverEntry> leftoverEntries_;
  std::unordered_map<Uuid, ItemInfo> itemInfo_;
  std::set<int> reminderSentences_, timedSentences_;
  std::vector<Piece> kept_;
  std::size_t numberedCount_ = 0;
  std::optional<std::string> listTitle_;
  std::optional<GermanDates::Found> listDate_;
  std::set<Uuid> listTaskIds_;
  std::optional<Uuid> leadId_;
  std::optional<std::pair<Uuid, int>> lastEvent_;
  bool afterEvent_ = false, pendingCue_ = false;
  std::size_t totalWords_ = 0, textWords_ = 0;
  bool sawListHint_ = false, sawEnumeration_ = false, sawLayoutCommand_ = false;
};

}  // namespace

// Blank input gives an empty result, and a note that looks English comes back whole as leftover.
SortResult sort(std::string_view text, TimePoint now, const Calendar& calendar, bool explicit_) {
  std::string trimmed(text::trimSpaceCharacters(text));
  if (trimmed.empty()) return SortResult{};
  if (looksEnglish(trimmed)) return leftoverOnly(trimmed);
  return Sorting(std::move(trimmed), now, calendar, explicit_).run();
}

// Reads each piece by itself, without the note's context: no reminder or to-do sentences, no
// waiting cue, no list title or day carried over. Its word can therefore differ from what `sort`
// makes of the same piece.
std::string shape(std::string_view text, TimePoint now, const Calendar& calendar) {
  const std::string trimmed(text::trimSpaceCharacters(text));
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
