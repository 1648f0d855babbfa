/*
 * Turns dictation records and workspace settings into the strings, lists and yes/no answers of a
 * history page. Records are wrapped once with lower-cased texts, the wrappers are narrowed by
 * filter and search, and the remaining records are collected into titled day groups. Nothing here
 * owns a record: wrappers, filtered lists and groups carry plain pointers, so the caller must keep
 * the records in place while it uses any of them. The functions keep no state between calls, apart
 * from two constant tables built on first use.
 */
#include "app/ui/history/history_rules.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>

#include "base/text.h"

namespace murvel::history {

namespace {

// A string_view need not end in a zero byte, so its length is passed along.
QString fromStd(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// QString::toLower ignores the locale, and normalizedQuery lowers the query the same way, so both
// sides of a comparison agree.
QString lowered(const std::string& s) { return QString::fromStdString(s).toLower(); }

// The zone decides the calendar day as well as the clock time: 22:30 UTC in July is 00:30 on the
// next day in Berlin.
QDateTime localDateTime(const DictationRecord& record, const QTimeZone& zone) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record.createdAt.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count(), zone);
}

}  // namespace

// These strings are labels and keys at once: filterKindFromRawValue compares against them, so a
// changed text also changes which names are accepted.
QString rawValue(FilterKind kind) {
  switch (kind) {
    case FilterKind::all: return QStringLiteral("Alle");
    case FilterKind::dictation: return QStringLiteral("Diktat");
    case FilterKind::command: return QStringLiteral("Befehl");
  }
  return {};
}

// Inverts rawValue by trying each kind. The comparison is exact, so "diktat" in lower case yields
// nullopt.
std::optional<FilterKind> filterKindFromRawValue(const QString& raw) {
  for (FilterKind kind : allFilterKinds())
    if (rawValue(kind) == raw) return kind;
  return std::nullopt;
}

const std::vector<FilterKind>& allFilterKinds() {
  // A kind left out of this list could not be found by filterKindFromRawValue, even if rawValue
  // knew it.
  static const std::vector<FilterKind> kinds{FilterKind::all, FilterKind::dictation, FilterKind::command};
  return kinds;
}

// Text of nothing but spaces becomes empty here, which matchesQuery takes as no search at all.
QString normalizedQuery(const QString& searchQuery) {
  return QString::fromStdString(text::trimmed(searchQuery.toStdString())).toLower();
}

// Keeps the address of r, so the record must neither move nor die before this wrapper.
SearchableRecord::SearchableRecord(const DictationRecord& r)
    : record(&r), finalText(lowered(r.finalText)), rawText(lowered(r.rawText)), modeName(lowered(r.modeName)) {
  // Without an app name the optional stays unset, and matchesQuery then passes over that field.
  if (r.appName) appName = lowered(*r.appName);
}

bool passesFilter(const DictationRecord& record, FilterKind filter) {
  switch (filter) {
    case FilterKind::all: return true;
    case FilterKind::dictation: return !record.wasCommandMode;
    case FilterKind::command: return record.wasCommandMode;
  }
  return true;
}

// The query is searched as one piece inside each field: "mail an" needs those words side by side,
// not spread over two fields. It must already be lower-cased, because contains() is case-sensitive
// here.
bool matchesQuery(const SearchableRecord& r, const QString& query) {
  if (query.isEmpty()) return true;
  return r.finalText.contains(query) || r.rawText.contains(query) || (r.appName && r.appName->contains(query)) ||
         r.modeName.contains(query);
}

std::vector<const DictationRecord*> filteredHistory(const std::vector<SearchableRecord>& history,
                                                    FilterKind filter, const QString& searchQuery) {
  // Normalized once before the loop, since the query is the same for each record.
  const QString query = normalizedQuery(searchQuery);
  std::vector<const DictationRecord*> kept;
  for (const SearchableRecord& r : history)
    if (passesFilter(*r.record, filter) && matchesQuery(r, query)) kept.push_back(r.record);
  return kept;
}

// True guarantees a non-empty list, so a caller may take its first element without another check.
bool cardRuleHolds(const QString& searchQuery, FilterKind filter, bool filteredIsEmpty) {
  return searchQuery.isEmpty() && filter == FilterKind::all && !filteredIsEmpty;
}

QDate localDay(const DictationRecord& record, const QTimeZone& zone) {
  return localDateTime(record, zone).date();
}

QString dayTitle(QDate day, QDate today, bool hasCard) {
  // Only today's title depends on the card, whose record groupedDays leaves out of the list.
  if (day == today) return hasCard ? QStringLiteral("WEITERE HEUTE") : QStringLiteral("HEUTE");
  // Stepping by calendar day handles month ends: on 1 March, yesterday is the last day of
  // February.
  if (day == today.addDays(-1)) return QStringLiteral("GESTERN");
  // The locale is fixed, so month names do not follow the system language. The fifth of May
  // becomes "5. Mai" and then "5. MAI".
  const QString formatted = QLocale(QLocale::German, QLocale::Germany).toString(day, QStringLiteral("d. MMM"));
  return QString::fromStdString(text::uppercased(formatted.toStdString()));
}

// For "HEUTE", 3 and 120 the result is "HEUTE · 3 TEXTE · 120 WÖRTER".
QString groupTitle(const QString& day, size_t count, size_t words) {
  const QString texts = count == 1 ? QStringLiteral("1 TEXT") : QStringLiteral("%1 TEXTE").arg(count);
  return day + QStringLiteral(" · ") + texts + QStringLiteral(" · %1 WÖRTER").arg(words);
}

std::vector<DayGroup> groupedDays(const std::vector<const DictationRecord*>& filtered,
                                  const std::optional<Uuid>& cardID, QDate today, const QTimeZone& zone) {
  // The lambda holds the zone by reference, which is enough because the facts are looked up only
  // during this call.
  return groupedDays(filtered, cardID, today, [&zone](const DictationRecord& record) {
    return DayFacts{localDay(record, zone), record.wordCount()};
  });
}

std::vector<DayGroup> groupedDays(const std::vector<const DictationRecord*>& filtered,
                                  const std::optional<Uuid>& cardID, QDate today,
                                  const std::function<DayFacts(const DictationRecord&)>& factsOf) {
  // Newest day first, whatever order the records came in.
  std::map<QDate, std::pair<DayGroup, size_t>, std::greater<QDate>> byDay;
  for (const DictationRecord* record : filtered) {
    // Skipped before the map is touched, so a day whose only record is the card's gets no group
    // and no header.
    if (cardID && record->id == *cardID) continue;
    const DayFacts facts = factsOf(*record);
    // The first record of a day creates its entry with an empty group and a word count of zero.
    // The count sits beside the group because DayGroup has no field for it.
    auto& [group, words] = byDay[facts.day];
    group.day = facts.day;
    group.items.push_back(record);
    words += facts.words;
  }
  std::vector<DayGroup> groups;
  groups.reserve(byDay.size());
  // Titles are made in a second pass, as the number of texts and the word total of a day are final
  // only after the last record.
  for (auto& [day, entry] : byDay) {
    auto& [group, words] = entry;
    group.title = groupTitle(dayTitle(day, today, cardID.has_value()), group.items.size(), words);
    groups.push_back(std::move(group));
  }
  return groups;
}

// Minutes are not split into hours: 75.4 seconds give "1:15" and 3725 give "62:05".
QString formatDuration(double seconds) {
  // Clamped far beyond any recording, so that the conversion stays defined.
  const double rounded = std::isfinite(seconds) ? std::round(std::clamp(seconds, -1e12, 1e12)) : 1.0;
  // Zero, negative and very short durations end up as one second, as do NaN and infinity through
  // the 1.0 above: 0.3 rounds to 0 and shows as "0:01".
  const long long whole = std::max(1LL, static_cast<long long>(rounded));
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString metaLine(const DictationRecord& record, const QTimeZone& zone) {
  const QString time = localDateTime(record, zone).toString(QStringLiteral("HH:mm"));
  // A missing app name and an empty one are treated alike.
  const QString app = record.appName && !record.appName->empty() ? QString::fromStdString(*record.appName)
                                                                  : QStringLiteral("KOPIERT");
  QString mode;
  if (record.wasCommandMode) {
    mode = QStringLiteral("BEFEHL");
  } else {
    mode = QString::fromStdString(record.modeName);
    // The caption uses the same separator between its parts, so a mode name is cut at its first
    // one: "Auto · Mail" shows as "Auto".
    const qsizetype at = mode.indexOf(QStringLiteral(" · "));
    if (at >= 0) mode.truncate(at);
  }
  return time + QStringLiteral(" → ") + app + QStringLiteral(" · ") + mode + QStringLiteral(" · ") +
         formatDuration(record.audioDurationSeconds);
}

QString currentModeLabel(const MurvelWorkspaceData& workspace) {
  const QString automatic = QStringLiteral("Auto nach App");
  // Automatic routing wins over a selected mode. A selected id that matches no mode falls through
  // to the same label at the end.
  if (workspace.settings.autoRouteByApp) return automatic;
  for (const MurvelMode& mode : workspace.modes)
    if (mode.id == workspace.settings.selectedModeID) return QString::fromStdString(mode.name);
  return automatic;
}

QString hotkeyHint(HotkeyChoice hotkey) { return fromStd(badge(hotkey)) + QStringLiteral(" HALTEN · 2× FREIHAND"); }

QString emptyStateTitle(bool hasRecords) {
  return hasRecords ? QStringLiteral("Keine Treffer") : QStringLiteral("Sag’s einfach.");
}

QString emptyStateText(bool hasRecords, const QString& searchQuery, HotkeyChoice hotkey) {
  // The query appears as the caller passed it, not trimmed or lower-cased.
  if (hasRecords) return QStringLiteral("Für „") + searchQuery + QStringLiteral("“ gibt es noch kein Diktat.");
  return QStringLiteral("Halte ") + fromStd(inSentence(hotkey)) +
         QStringLiteral(" in Mail, Slack oder Notizen gedrückt. Dein Text landet direkt dort, wo dein Cursor steht.");
}

QString testDictationLabel(bool recording) {
  return recording ? QStringLiteral("Aufnahme beenden") : QStringLiteral("Test-Diktat starten");
}

QString copyLabel(bool copied) { return copied ? QStringLiteral("Kopiert") : QStringLiteral("Kopieren"); }

QString originalLabel(bool expanded) {
  return expanded ? QStringLiteral("Original ausblenden") : QStringLiteral("Original");
}

QString restyleLabel(bool restyling) {
  return restyling ? QStringLiteral("Formuliert …") : QStringLiteral("Stil ändern ▾");
}

QString learnedWordQuestion(const QString& written) {
  return QStringLiteral("Beim nächsten Mal „") + written + QStringLiteral("“ schreiben?");
}

// Positions matter: HistoryViewModel::restyle picks a preset by its index, so a page must list
// them in this order. The last entry alone sets dividerBefore.
const std::vector<RestylePreset>& restylePresets() {
  static const std::vector<RestylePreset> presets{
      {QStringLiteral("Locker"), QStringLiteral("Locker, kurz und natürlich formulieren"), QStringLiteral("Locker")},
      {QStringLiteral("Klar"), QStringLiteral("Klar, präzise und direkt formulieren"), QStringLiteral("Klar")},
      {QStringLiteral("Professionell"), QStringLiteral("Höflich und professionell für E-Mails formulieren"),
       QStringLiteral("Professionell")},
      {QStringLiteral("Kürzer"), QStringLiteral("Deutlich kürzer und prägnanter zusammenfassen"),
       QStringLiteral("Kürzer")},
      {QStringLiteral("Auf Englisch"), QStringLiteral("Translate cleanly into natural English"),
       QStringLiteral("Englisch"), true},
  };
  return presets;
}

}  // namespace murvel::history
