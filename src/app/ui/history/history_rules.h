// What the history page shows, as plain functions of the workspace: the search and the
// filter, the latest-dictation card, the day groups and their titles, the caption line of
// a record and the texts of the header, the empty state and the permissions notice.
#pragma once

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

#include "base/uuid.h"
#include "core/workspace/settings_enums.h"
#include "core/workspace/workspace_data.h"

namespace murvel::history {

enum class FilterKind { all, dictation, command };

QString rawValue(FilterKind kind);  // "Alle", "Diktat", "Befehl"
std::optional<FilterKind> filterKindFromRawValue(const QString& raw);
const std::vector<FilterKind>& allFilterKinds();

// The search text as the filter compares it: trimmed of white space and line breaks,
// then lower-cased without regard to the locale.
QString normalizedQuery(const QString& searchQuery);

// A record with its texts lower-cased once, so that a filter change over a long history
// only compares.
struct SearchableRecord {
  explicit SearchableRecord(const DictationRecord& record);
  const DictationRecord* record;
  QString finalText;
  QString rawText;
  std::optional<QString> appName;
  QString modeName;
};

bool passesFilter(const DictationRecord& record, FilterKind filter);
// `query` as normalizedQuery gives it; an empty query passes everything.
bool matchesQuery(const SearchableRecord& record, const QString& query);

// The records of `history` (newest first) that pass the filter and the search, in order.
std::vector<const DictationRecord*> filteredHistory(const std::vector<SearchableRecord>& history,
                                                    FilterKind filter, const QString& searchQuery);

// The card shows while the search is empty as typed (spaces count as text), the filter is
// "Alle" and something is left.
bool cardRuleHolds(const QString& searchQuery, FilterKind filter, bool filteredIsEmpty);

struct DayGroup {
  QDate day;  // the local calendar date; two days a year apart are two groups
  QString title;
  std::vector<const DictationRecord*> items;
};

// The day of a record in the given time zone.
QDate localDay(const DictationRecord& record, const QTimeZone& zone);

// "HEUTE" or "WEITERE HEUTE" (with a card), "GESTERN", else "d. MMM" in German, upper case.
QString dayTitle(QDate day, QDate today, bool hasCard);
// "<day> · 1 TEXT · N WÖRTER" / "<day> · N TEXTE · N WÖRTER".
QString groupTitle(const QString& day, size_t count, size_t words);

// The filtered records without the card's, grouped by local day, newest day first; the
// records keep their order within a day.
std::vector<DayGroup> groupedDays(const std::vector<const DictationRecord*>& filtered,
                                  const std::optional<Uuid>& cardID, QDate today, const QTimeZone& zone);

// What grouping needs of a record: its local day and its number of words.
struct DayFacts {
  QDate day;
  size_t words = 0;
};
// The same, with the facts of each record looked up (a page keeps them from one change of
// the history to the next).
std::vector<DayGroup> groupedDays(const std::vector<const DictationRecord*>& filtered,
                                  const std::optional<Uuid>& cardID, QDate today,
                                  const std::function<DayFacts(const DictationRecord&)>& factsOf);

// "m:ss" of the rounded duration, at least one second.
QString formatDuration(double seconds);
// "HH:mm → <app or KOPIERT> · <BEFEHL or the mode's first part> · m:ss".
QString metaLine(const DictationRecord& record, const QTimeZone& zone);

// The profile menu's label text: "Auto nach App" or the pinned mode's name.
QString currentModeLabel(const MurvelWorkspaceData& workspace);
// "<badge> HALTEN · 2× FREIHAND".
QString hotkeyHint(HotkeyChoice hotkey);

QString emptyStateTitle(bool hasRecords);
QString emptyStateText(bool hasRecords, const QString& searchQuery, HotkeyChoice hotkey);
QString testDictationLabel(bool recording);

QString copyLabel(bool copied);      // "Kopieren" / "Kopiert"
QString originalLabel(bool expanded);  // "Original" / "Original ausblenden"
QString restyleLabel(bool restyling);  // "Stil ändern ▾" / "Formuliert …"
QString learnedWordQuestion(const QString& written);

struct RestylePreset {
  QString title;
  QString instruction;
  QString label;
  bool dividerBefore = false;
};
const std::vector<RestylePreset>& restylePresets();

}  // namespace murvel::history
