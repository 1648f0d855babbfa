// The sorter of dictated notes: turns a German note into list items, tasks, calendar
// events and leftover text. Every operation is a pure function of the text, the
// reference instant and the caller's calendar.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/german/calendar.h"
#include "kit/core/german/german_dates.h"
#include "kit/core/german/sorter_records.h"
#include "kit/core/german/sorter_vocabulary.h"

namespace quorvin::Sorter {

// The entry points.
SortResult sort(std::string_view text, TimePoint now, const Calendar& calendar, bool explicit_);
// A few German words that say how the sorter reads each piece («Ding, Termin»).
std::string shape(std::string_view text, TimePoint now, const Calendar& calendar);

// Titles and the thing test.
std::string cleanTitle(std::string_view text, bool capitalize);
std::string todoTitle(std::string_view text);
bool looksLikeThing(std::string_view text, int maxWords, bool verbAllowed);
bool hasVerbAfterSubject(std::string_view text, bool pluralOnly);
bool endsWithInfinitive(std::string_view text);
// The date test inside runs with the given instant and calendar.
std::optional<std::vector<std::string>> nounRun(std::string_view text, TimePoint now, const Calendar& calendar);

// Piece classification.
Part classify(std::string_view text, TimePoint now, const Calendar& calendar);
std::string meetingTitle(std::string_view text);
std::string stripSpeakerLeadIn(std::string_view text);
std::string stripEventLeadIn(std::string_view text);
bool hasDateRemnant(std::string_view text);

// Sentences and pieces.
struct Piece {
  std::string text;
  int sentence = 0;
  bool question = false;
  bool label = false;
  bool afterJoiner = false;
  bool operator==(const Piece&) const = default;
};

struct Segment {
  std::string text;
  std::optional<char> separator;
  bool operator==(const Segment&) const = default;
};

std::vector<std::string> sentences(std::string_view text);
bool endsWithAbbreviation(std::string_view charactersBeforeStop);
std::vector<Segment> splitPieces(std::string_view sentence);
std::vector<Piece> pieces(std::string_view text);
std::string splitInlineEnumeration(std::string_view text);
bool isDateOnly(std::string_view text, TimePoint now, const Calendar& calendar);
std::vector<Piece> joinDateOnly(const std::vector<Piece>& pieces, TimePoint now, const Calendar& calendar);
bool looksEnglish(std::string_view text);
bool isLabel(std::string_view text, TimePoint now, const Calendar& calendar);
bool isLayoutCommand(std::string_view text);
std::string stripListLeadIn(std::string_view text);
std::optional<std::string> stripEnumeration(std::string_view text, bool numbers);
bool hasListCue(std::string_view text);

// Reminder and to-do sentences.
struct TodoLead {
  std::size_t first = 0;
  std::function<std::string(std::string_view)> strip;
};
std::optional<ReminderDraft> reminderTask(std::string_view text, TimePoint now, const Calendar& calendar);
// The date test inside runs with the given instant and calendar.
std::map<int, TodoLead> todoSentences(const std::vector<Piece>& pieces, TimePoint now, const Calendar& calendar);

// Whole-text task.
SortResult wholeText(std::string_view text, TimePoint now, const Calendar& calendar);
std::optional<GermanDates::Found> deadline(std::string_view text, TimePoint now, const Calendar& calendar);
std::string reminderTitle(std::string_view text, std::size_t maxLength);

}  // namespace quorvin::Sorter
