/*
 * Turns the workspace's history into filtered rows and a card for the first hit, and passes the
 * user's actions on to the attached features. workspaceChanged() copies the history, index()
 * derives search and display data from the copy, refresh() filters it and picks the card, and
 * refreshRows() builds the rows. The filter result and the card are pointers into that copy, so
 * replacing it calls for index() and then refresh(). Until the features are attached, the getters
 * fall back to defaults and no command reaches a feature.
 */
#include "app/ui/history/history_page_model.h"

#include <QVariantMap>

#include <algorithm>

#include "base/text.h"

namespace murvel {

namespace {

constexpr std::chrono::milliseconds kCopyFeedback{1500};

QString toQ(const std::string& s) { return QString::fromStdString(s); }
QString idText(const Uuid& id) { return toQ(id.str()); }

const QList<QByteArray>& rowRoles() {
  // The position in this list is the column: refreshRows() fills its rows in exactly this order,
  // eleven values each, so a role added here needs a value at the same place in both the header
  // and the record row.
  static const QList<QByteArray> roles{"kind",        "title",  "firstGroup",    "recordId", "text",
                                       "rawText",     "meta",   "hasOriginal",   "rawExpanded",
                                       "originalLabel", "copied"};
  return roles;
}

}  // namespace

HistoryPageModel::HistoryPageModel(QObject* parent)
    : PageViewModel(parent), zone_(QTimeZone::systemTimeZone()), rows_(rowRoles()) {}

HistoryPageModel::~HistoryPageModel() = default;

void HistoryPageModel::featuresAttached() {
  connect(settings_, &SettingsState::workspaceChanged, this, &HistoryPageModel::workspaceChanged);
  connect(hud_, &HudState::phaseChanged, this, &HistoryPageModel::phaseChanged);
  connect(dictation_, &DictationState::restylingRecordIDChanged, this, &HistoryPageModel::cardChanged);
  connect(dictation_, &DictationState::pendingLearnedWordChanged, this, &HistoryPageModel::learnedWordChanged);
  connect(readiness_, &ReadinessState::statusChanged, this, &HistoryPageModel::permissionsChanged);
  // The connections report later changes only, so the current state is pulled in once here.
  // workspaceChanged() does not announce the phase or the learned word, so these get their own
  // signals.
  workspaceChanged();
  emit phaseChanged();
  emit learnedWordChanged();
}

void HistoryPageModel::setTimeZone(const QTimeZone& zone) {
  zone_ = zone;
  // The day and caption of each record are stored as worked out with the old zone, so they have to
  // be made again before grouping.
  index();
  refresh();
}

void HistoryPageModel::setToday(std::optional<QDate> today) {
  today_ = today;
  refresh();
}

QDate HistoryPageModel::today() const {
  // The current time is converted to the page's zone because the records' days are counted there
  // too: at 23:30 UTC on 5 March, a zone at UTC+1 already has 6 March.
  return today_ ? *today_ : QDateTime::currentDateTimeUtc().toTimeZone(zone_).date();
}

void HistoryPageModel::setSuppressPermissionsBanner(bool value) {
  if (suppressPermissionsBanner_ == value) return;
  suppressPermissionsBanner_ = value;
  emit permissionsChanged();
}

void HistoryPageModel::setSearchQuery(const QString& query) {
  if (searchQuery_ == query) return;
  searchQuery_ = query;
  emit searchQueryChanged();
  refresh();
}

void HistoryPageModel::setFilter(history::FilterKind filter) {
  if (filter_ == filter) return;
  filter_ = filter;
  emit filterChanged();
  refresh();
}

void HistoryPageModel::setFilterName(const QString& name) {
  if (auto kind = history::filterKindFromRawValue(name)) setFilter(*kind);
}

QStringList HistoryPageModel::filterKinds() const {
  QStringList names;
  for (auto kind : history::allFilterKinds()) names << history::rawValue(kind);
  return names;
}

void HistoryPageModel::workspaceChanged() {
  const std::vector<DictationRecord> none;
  const auto& history = attached() ? settings_->workspace().history : none;
  // When only settings changed, the history compares equal and copy and index are kept. The size
  // check catches an index out of step with the records.
  if (history != records_ || searchable_.size() != records_.size()) {
    records_ = history;
    index();
  }
  emit headerChanged();
  // Runs even for an unchanged history: emptyText() depends on the hotkey setting, and
  // contentChanged makes the view read it again.
  refresh();
}

void HistoryPageModel::index() {
  searchable_.clear();
  shown_.clear();
  searchable_.reserve(records_.size());
  shown_.reserve(records_.size());
  // One entry per record, in the same order: shown() takes a record's position in records_ and
  // reads that position in shown_, so skipping or sorting here would give rows the wrong text.
  for (const DictationRecord& record : records_) {
    searchable_.emplace_back(record);
    shown_.push_back({idText(record.id), toQ(record.finalText), toQ(record.rawText), history::metaLine(record, zone_),
                      {history::localDay(record, zone_), record.wordCount()}});
  }
}

void HistoryPageModel::refresh() {
  filtered_ = history::filteredHistory(searchable_, filter_, searchQuery_);
  // front() is undefined on an empty list, so the rule is told about that case and must not hold
  // then.
  card_ = history::cardRuleHolds(searchQuery_, filter_, filtered_.empty()) ? filtered_.front() : nullptr;
  refreshRows();
  emit contentChanged();
  emit cardChanged();
}

void HistoryPageModel::refreshRows() {
  const std::optional<Uuid> cardID = card_ ? std::optional<Uuid>(card_->id) : std::nullopt;
  // The day facts come from the index. The lambda takes a reference because shown() works on the
  // record's address; a copy of the record would yield a meaningless position.
  const auto groups =
      history::groupedDays(filtered_, cardID, today(), [this](const DictationRecord& r) { return shown(r).facts; });
  std::vector<KeyedListModel::Row> rows;
  bool first = true;
  for (const history::DayGroup& group : groups) {
    // A day's own key, so that two days with the same title stay two groups.
    rows.push_back({QStringLiteral("day:") + group.day.toString(Qt::ISODate),
                    {QStringLiteral("header"), group.title, first, QString(), QString(), QString(), QString(), false,
                     false, QString(), false}});
    first = false;
    for (const DictationRecord* record : group.items) {
      const Shown& s = shown(*record);
      const bool expanded = expandedRawIDs_.contains(s.id);
      // A record's key is its bare id, which cannot equal a key with the "day:" prefix. It stays
      // the same across refreshes, so copying or opening the original updates the existing row.
      rows.push_back({s.id,
                      {QStringLiteral("record"), QString(), false, s.id, s.finalText, s.rawText, s.meta,
                       record->rawText != record->finalText, expanded, history::originalLabel(expanded),
                       copiedID_ == record->id}});
    }
  }
  rows_.update(std::move(rows));
}

const DictationRecord* HistoryPageModel::recordById(const QString& id) const {
  // The search covers the whole history, not just the filtered part. The pointer returned is good
  // only until records_ is next replaced.
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return nullptr;
  for (const DictationRecord& record : records_)
    if (record.id == *uuid) return &record;
  return nullptr;
}

std::vector<Uuid> HistoryPageModel::filteredIDs() const {
  std::vector<Uuid> ids;
  for (const DictationRecord* record : filtered_) ids.push_back(record->id);
  return ids;
}

// ---- Header

QString HistoryPageModel::profileMenuLabel() const {
  const QString label =
      attached() ? history::currentModeLabel(settings_->workspace()) : QStringLiteral("Auto nach App");
  return QStringLiteral("→ ") + toQ(text::uppercased(label.toStdString())) + QStringLiteral(" ▾");
}

QVariantList HistoryPageModel::profileMenuModes() const {
  QVariantList modes;
  if (!attached()) return modes;
  for (const MurvelMode& mode : settings_->workspace().modes)
    modes.append(QVariantMap{{QStringLiteral("id"), toQ(mode.id)}, {QStringLiteral("name"), toQ(mode.name)}});
  return modes;
}

QString HistoryPageModel::hotkeyHint() const {
  return history::hotkeyHint(attached() ? settings_->workspace().settings.hotkey : HotkeyChoice::rightOption);
}

void HistoryPageModel::selectMode(const QString& modeID) {
  if (!attached()) return;
  settings_->selectManualMode(modeID.isEmpty() ? std::nullopt : std::optional<std::string>(modeID.toStdString()));
}

// ---- Permissions notice

bool HistoryPageModel::showPermissionsNotice() const {
  return !suppressPermissionsBanner_ && (showMicrophoneButton() || showAccessibilityButton());
}

bool HistoryPageModel::showMicrophoneButton() const { return attached() && !readiness_->microphoneAuthorized(); }

bool HistoryPageModel::showAccessibilityButton() const { return attached() && !readiness_->accessibilityAuthorized(); }

QString HistoryPageModel::permissionsTitle() const { return QStringLiteral("Freigaben für Aufnahme und Befehle"); }

QString HistoryPageModel::permissionsText() const {
  // On this desktop the paste needs no permission; the accessibility switch serves the
  // command mode and the context of the focused field.
  return QStringLiteral(
      "Erlaube das Mikrofon zum Diktieren und die Bedienungshilfen, damit Murvel im Befehlsmodus markierten Text "
      "und das aktive Eingabefeld lesen kann.");
}

void HistoryPageModel::requestMicrophone() {
  if (!attached()) return;
  // A QCoro task starts at once and goes on when its handle is dropped, so nothing has to hold it.
  auto asking = askForMicrophone();
  (void)asking;
}

// The sound server may hang: the window goes on while it is asked. The flags are read
// again when it answers, whether or not the answer changed them.
QCoro::Task<> HistoryPageModel::askForMicrophone() {
  // The page may be destroyed while the coroutine waits, which leaves `this` dangling; after the
  // wait only this guarded pointer may be used.
  QPointer<HistoryPageModel> self(this);
  auto request = desktop_->requestMicrophone();
  co_await std::move(request);
  if (self) emit self->permissionsChanged();
}

void HistoryPageModel::openAccessibility() {
  if (!attached()) return;
  desktop_->openAccessibility();
  emit permissionsChanged();
}

// ---- Empty state

QString HistoryPageModel::emptyTitle() const { return history::emptyStateTitle(!records_.empty()); }

QString HistoryPageModel::emptyText() const {
  return history::emptyStateText(!records_.empty(), searchQuery_,
                                 attached() ? settings_->workspace().settings.hotkey : HotkeyChoice::rightOption);
}

// Looks at the whole history, not the filtered list, so a search without hits does not offer a
// test dictation.
bool HistoryPageModel::showTestDictationButton() const { return records_.empty(); }

QString HistoryPageModel::testDictationLabel() const {
  return history::testDictationLabel(attached() && hud_->phase().isRecording());
}

void HistoryPageModel::toggleDictation() {
  if (attached()) dictation_->toggleDictation();
}

// ---- Rows and card

void HistoryPageModel::copyRecord(const QString& id) {
  const DictationRecord* record = recordById(id);
  if (!record || !attached()) return;
  desktop_->copyText(record->finalText);
  // The timer gets the id by value, because the record may be gone from records_ when it fires.
  const Uuid copied = record->id;
  copiedID_ = copied;
  refreshRows();
  emit cardChanged();
  // Each copy clears only its own feedback: a later copy of another record keeps its
  // checkmark for the full time.
  desktop_->scheduler().after(kCopyFeedback, [self = QPointer<HistoryPageModel>(this), copied] {
    if (!self || self->copiedID_ != copied) return;
    self->copiedID_.reset();
    self->refreshRows();
    emit self->cardChanged();
  });
}

void HistoryPageModel::toggleRaw(const QString& id) {
  // remove() reports whether the id was in the set, so one call closes an open original and a
  // failed one opens it.
  if (!expandedRawIDs_.remove(id)) expandedRawIDs_.insert(id);
  refreshRows();
  emit cardChanged();
}

void HistoryPageModel::deleteRecord(const QString& id) {
  const auto uuid = Uuid::parse(id.toStdString());
  if (uuid && attached()) settings_->deleteRecord(*uuid);
}

QString HistoryPageModel::cardId() const { return card_ ? idText(card_->id) : QString(); }
QString HistoryPageModel::cardText() const { return card_ ? shown(*card_).finalText : QString(); }
QString HistoryPageModel::cardRawText() const { return card_ ? shown(*card_).rawText : QString(); }
QString HistoryPageModel::cardMeta() const { return card_ ? shown(*card_).meta : QString(); }
bool HistoryPageModel::cardHasOriginal() const { return card_ && card_->rawText != card_->finalText; }
bool HistoryPageModel::cardHasAudio() const { return card_ && card_->audioFileName.has_value(); }
bool HistoryPageModel::cardRawExpanded() const { return card_ && expandedRawIDs_.contains(cardId()); }
bool HistoryPageModel::cardCopied() const { return card_ && copiedID_ == card_->id; }
// Tied to the record, not to the card: if a new dictation takes over the card, this turns false,
// and true again should the old record return to it.
bool HistoryPageModel::cardEditing() const { return card_ && editingRecordID_ == card_->id; }

bool HistoryPageModel::cardRestyling() const {
  return card_ && attached() && dictation_->restylingRecordID() == card_->id;
}

QVariantList HistoryPageModel::restylePresets() const {
  QVariantList presets;
  // The view hands a position in this list back to restyle(), so the order must stay that of
  // history::restylePresets().
  for (const auto& p : history::restylePresets())
    presets.append(QVariantMap{{QStringLiteral("title"), p.title},
                               {QStringLiteral("label"), p.label},
                               {QStringLiteral("dividerBefore"), p.dividerBefore}});
  return presets;
}

void HistoryPageModel::setEditDraft(const QString& draft) {
  if (editDraft_ == draft) return;
  editDraft_ = draft;
  emit editDraftChanged();
}

void HistoryPageModel::beginCorrection() {
  if (!card_) return;
  // The draft is set first, so the editor opens with this record's text and not with the draft of
  // an earlier correction.
  setEditDraft(toQ(card_->finalText));
  editingRecordID_ = card_->id;
  emit cardChanged();
}

void HistoryPageModel::saveCorrection() {
  if (!card_ || !cardEditing()) return;
  // The id is copied out because the update below can lead to workspaceChanged(), which replaces
  // the records that card_ points into.
  const Uuid id = card_->id;
  editingRecordID_.reset();
  emit cardChanged();
  if (attached()) settings_->updateHistoryRecordText(id, editDraft_.toStdString());
}

void HistoryPageModel::cancelCorrection() {
  if (!editingRecordID_) return;
  editingRecordID_.reset();
  emit cardChanged();
}

void HistoryPageModel::restyle(int presetIndex) {
  const auto& presets = history::restylePresets();
  // Negative values are refused before the cast to size_t, where -1 would turn into a huge index.
  if (!card_ || !attached() || presetIndex < 0 || presetIndex >= static_cast<int>(presets.size())) return;
  const auto& preset = presets[static_cast<size_t>(presetIndex)];
  dictation_->restyleHistoryRecord(card_->id, preset.instruction.toStdString(), preset.label.toStdString());
}

void HistoryPageModel::reprocess() {
  if (card_ && attached() && card_->audioFileName) dictation_->reprocessDictation(card_->id);
}

bool HistoryPageModel::showLearnedWordOffer() const { return attached() && dictation_->hasPendingLearnedWord(); }

QString HistoryPageModel::learnedWordQuestion() const {
  return showLearnedWordOffer() ? history::learnedWordQuestion(dictation_->pendingLearnedWritten()) : QString();
}

void HistoryPageModel::acceptLearnedWord() {
  if (!attached() || !dictation_->pendingLearnedWord()) return;
  // A copy, taken before the offer is cleared, since the dictionary entry is made from it
  // afterwards.
  const auto word = *dictation_->pendingLearnedWord();
  dictation_->clearPendingLearnedWord();
  settings_->addDictionaryEntry(word.first, word.second);
}

void HistoryPageModel::dismissLearnedWord() {
  if (attached()) dictation_->dismissLearnedWord();
}

}  // namespace murvel
