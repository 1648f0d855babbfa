/*
 * Presents the application state to the history page as properties, rows and signals. A workspace
 * change copies the history into records_, from which searchable_, filtered_, card_ and finally
 * the rows are derived in that order. The wrappers, the filtered list and the card all point into
 * records_, so replacing the records requires deriving them again. Search, filter, zone and date
 * changes rerun only the later steps, while copying and expanding rebuild just the rows and
 * announce the card. Edits to records are handed to the application state, whose signals lead back
 * into the same chain.
 */
#include "app/ui/history/history_view_model.h"

#include <QVariantMap>

#include <algorithm>

#include "app/engine/permission_manager.h"
#include "app/state/murvel_app_state.h"
#include "base/text.h"

namespace murvel {

namespace {

// How long a record keeps its copied mark.
constexpr std::chrono::milliseconds kCopyFeedback{1500};

QString toQ(const std::string& s) { return QString::fromStdString(s); }
QString idText(const Uuid& id) { return toQ(id.str()); }

// The order is a contract with refreshRows, which fills each row by position: a role added or
// moved here needs the same change in both the header and the record rows.
const QList<QByteArray>& rowRoles() {
  static const QList<QByteArray> roles{"kind",        "title",  "firstGroup",    "recordId", "text",
                                       "rawText",     "meta",   "hasOriginal",   "rawExpanded",
                                       "originalLabel", "copied"};
  return roles;
}

}  // namespace

HistoryViewModel::HistoryViewModel(QObject* parent)
    : QObject(parent), zone_(QTimeZone::systemTimeZone()), rows_(rowRoles()) {}

HistoryViewModel::~HistoryViewModel() = default;

void HistoryViewModel::setAppState(MurvelAppState* state) {
  // Setting the same state again must stop here, or each signal would be connected twice.
  if (state_ == state) return;
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = state;
  if (state_) {
    connect(state_, &MurvelAppState::workspaceChanged, this, &HistoryViewModel::workspaceChanged);
    connect(state_, &MurvelAppState::phaseChanged, this, &HistoryViewModel::phaseChanged);
    connect(state_, &MurvelAppState::restylingRecordIDChanged, this, &HistoryViewModel::cardChanged);
    connect(state_, &MurvelAppState::pendingLearnedWordChanged, this, &HistoryViewModel::learnedWordChanged);
    // A permission manager that was set before is kept, so an explicitly given one wins over the
    // state's.
    if (!permissions_) setPermissions(qobject_cast<PermissionManager*>(state_->permissionsObject()));
  }
  // Signals report only later changes, so the present contents are pulled in by hand. With a null
  // state this empties the page.
  workspaceChanged();
  emit appStateChanged();
  emit phaseChanged();
  emit learnedWordChanged();
}

void HistoryViewModel::setPermissions(PermissionManager* permissions) {
  // There is no early return for the same manager: its connections are cut first and made anew, so
  // they never double.
  if (permissions_) disconnect(permissions_, nullptr, this, nullptr);
  permissions_ = permissions;
  if (permissions_) {
    connect(permissions_, &PermissionManager::microphoneAuthorizedChanged, this,
            &HistoryViewModel::permissionsChanged);
    connect(permissions_, &PermissionManager::accessibilityAuthorizedChanged, this,
            &HistoryViewModel::permissionsChanged);
  }
  emit permissionsChanged();
}

void HistoryViewModel::setTimeZone(const QTimeZone& zone) {
  zone_ = zone;
  // The records are unchanged, so the lower-cased wrappers stay. What matters is the refresh at
  // the end, which regroups the days in the new zone.
  workspaceChanged();
}

void HistoryViewModel::setToday(std::optional<QDate> today) {
  // A given date replaces the clock, and nullopt goes back to it.
  today_ = today;
  refresh();
}

QDate HistoryViewModel::today() const {
  // The current moment is converted to the same zone as the records. Otherwise a dictation just
  // made could land on a different day than "today".
  return today_ ? *today_ : QDateTime::currentDateTimeUtc().toTimeZone(zone_).date();
}

void HistoryViewModel::setSuppressPermissionsBanner(bool value) {
  if (suppressPermissionsBanner_ == value) return;
  suppressPermissionsBanner_ = value;
  emit permissionsChanged();
}

void HistoryViewModel::setSearchQuery(const QString& query) {
  if (searchQuery_ == query) return;
  searchQuery_ = query;
  // The signal goes out before the refresh, so a direct listener still sees the old results;
  // contentChanged announces the new ones.
  emit searchQueryChanged();
  refresh();
}

void HistoryViewModel::setFilter(history::FilterKind filter) {
  if (filter_ == filter) return;
  filter_ = filter;
  emit filterChanged();
  refresh();
}

void HistoryViewModel::setFilterName(const QString& name) {
  // An unknown name leaves the present filter as it is.
  if (auto kind = history::filterKindFromRawValue(name)) setFilter(*kind);
}

QStringList HistoryViewModel::filterKinds() const {
  QStringList names;
  for (auto kind : history::allFilterKinds()) names << history::rawValue(kind);
  return names;
}

void HistoryViewModel::workspaceChanged() {
  // Gives the reference below an empty list to bind to when there is no state.
  const std::vector<DictationRecord> none;
  const auto& history = state_ ? state_->workspace().history : none;
  // Contents are compared, so a change of settings alone does not lower-case a long history again.
  // The size check rebuilds the wrappers if they do not match the records in number.
  if (history != records_ || searchable_.size() != records_.size()) {
    records_ = history;
    searchable_.clear();
    searchable_.reserve(records_.size());
    // Each wrapper takes the address of an element of records_, so the assignment has to come
    // first and the vector must not change afterwards without a new pass.
    for (const DictationRecord& record : records_) searchable_.emplace_back(record);
  }
  emit headerChanged();
  refresh();
}

void HistoryViewModel::refresh() {
  filtered_ = history::filteredHistory(searchable_, filter_, searchQuery_);
  // The rule is false for an empty list, so front() is reached only when there is an element. With
  // the history newest first, the card is the latest dictation.
  card_ = history::cardRuleHolds(searchQuery_, filter_, filtered_.empty()) ? filtered_.front() : nullptr;
  // Rows are finished before the signals, so listeners find the list and the card in step.
  refreshRows();
  emit contentChanged();
  emit cardChanged();
}

// Depends only on filtered_, card_ and the copied and expanded marks, which is why copyRecord and
// toggleRaw call it without filtering again.
void HistoryViewModel::refreshRows() {
  // The card's record is left out of the groups, so it is not shown twice.
  const std::optional<Uuid> cardID = card_ ? std::optional<Uuid>(card_->id) : std::nullopt;
  const auto groups = history::groupedDays(filtered_, cardID, today(), zone_);
  std::vector<KeyedListModel::Row> rows;
  bool first = true;
  for (const history::DayGroup& group : groups) {
    // A day's own key, so that two days with the same title stay two groups.
    rows.push_back({QStringLiteral("day:") + group.day.toString(Qt::ISODate),
                    {QStringLiteral("header"), group.title, first, QString(), QString(), QString(), QString(), false,
                     false, QString(), false}});
    first = false;
    for (const DictationRecord* record : group.items) {
      // The id's text serves as the row key, as the recordId role and as the entry in
      // expandedRawIDs_.
      const QString id = idText(record->id);
      const bool expanded = expandedRawIDs_.contains(id);
      rows.push_back({id,
                      {QStringLiteral("record"), QString(), false, id, toQ(record->finalText), toQ(record->rawText),
                       history::metaLine(*record, zone_), record->rawText != record->finalText, expanded,
                       history::originalLabel(expanded), copiedID_ == record->id}});
    }
  }
  rows_.update(std::move(rows));
}

// Searches all records rather than the filtered ones, so the card's is found too. Malformed or
// unknown ids give nullptr, and the result is valid only until records_ is next replaced.
const DictationRecord* HistoryViewModel::recordById(const QString& id) const {
  const auto uuid = Uuid::parse(id.toStdString());
  if (!uuid) return nullptr;
  for (const DictationRecord& record : records_)
    if (record.id == *uuid) return &record;
  return nullptr;
}

std::vector<Uuid> HistoryViewModel::filteredIDs() const {
  std::vector<Uuid> ids;
  for (const DictationRecord* record : filtered_) ids.push_back(record->id);
  return ids;
}

// ---- Header

QString HistoryViewModel::profileMenuLabel() const {
  const QString label = state_ ? history::currentModeLabel(state_->workspace()) : QStringLiteral("Auto nach App");
  // With automatic routing this reads "→ AUTO NACH APP ▾".
  return QStringLiteral("→ ") + toQ(text::uppercased(label.toStdString())) + QStringLiteral(" ▾");
}

QVariantList HistoryViewModel::profileMenuModes() const {
  QVariantList modes;
  if (!state_) return modes;
  for (const MurvelMode& mode : state_->workspace().modes)
    modes.append(QVariantMap{{QStringLiteral("id"), toQ(mode.id)}, {QStringLiteral("name"), toQ(mode.name)}});
  return modes;
}

QString HistoryViewModel::hotkeyHint() const {
  return history::hotkeyHint(state_ ? state_->workspace().settings.hotkey : HotkeyChoice::rightOption);
}

void HistoryViewModel::selectMode(const QString& modeID) {
  if (!state_) return;
  // An empty id means no particular mode and is passed on as nullopt.
  state_->selectManualMode(modeID.isEmpty() ? std::nullopt : std::optional<std::string>(modeID.toStdString()));
}

// ---- Permissions notice

bool HistoryViewModel::showPermissionsNotice() const {
  // Suppression hides the notice as a whole, while the two button checks keep their own answers.
  // Without a permission manager both are false, and so is this.
  return !suppressPermissionsBanner_ && (showMicrophoneButton() || showAccessibilityButton());
}

bool HistoryViewModel::showMicrophoneButton() const { return permissions_ && !permissions_->microphoneAuthorized(); }

bool HistoryViewModel::showAccessibilityButton() const {
  return permissions_ && !permissions_->accessibilityAuthorized();
}

QString HistoryViewModel::permissionsTitle() const { return QStringLiteral("Freigaben für Aufnahme und Befehle"); }

QString HistoryViewModel::permissionsText() const {
  // On this desktop the paste needs no permission; the accessibility switch serves the
  // command mode and the context of the focused field.
  return QStringLiteral(
      "Erlaube das Mikrofon zum Diktieren und die Bedienungshilfen, damit Murvel im Befehlsmodus markierten Text "
      "und das aktive Eingabefeld lesen kann.");
}

void HistoryViewModel::requestMicrophone() {
  if (permissions_) permissions_->requestMicrophone();
}

void HistoryViewModel::openAccessibility() {
  if (!permissions_) return;
  permissions_->promptAccessibility();
  permissions_->openAccessibilitySettings();
}

// ---- Empty state

QString HistoryViewModel::emptyTitle() const { return history::emptyStateTitle(!records_.empty()); }

QString HistoryViewModel::emptyText() const {
  // Asks whether there are records at all, not whether some passed the filter, so an empty history
  // and a search without hits get different texts.
  return history::emptyStateText(!records_.empty(), searchQuery_,
                                 state_ ? state_->workspace().settings.hotkey : HotkeyChoice::rightOption);
}

bool HistoryViewModel::showTestDictationButton() const { return records_.empty(); }

QString HistoryViewModel::testDictationLabel() const {
  return history::testDictationLabel(state_ && state_->phase().isRecording());
}

void HistoryViewModel::toggleDictation() {
  if (state_) state_->toggleDictation();
}

// ---- Rows and card

void HistoryViewModel::copyRecord(const QString& id) {
  const DictationRecord* record = recordById(id);
  if (!record || !state_) return;
  state_->services().setClipboardText(record->finalText);
  // The id is copied out because the record pointer may be stale when the timer fires: the history
  // can be replaced in the meantime.
  const Uuid copied = record->id;
  copiedID_ = copied;
  // The record may be in a row or on the card, so both are updated.
  refreshRows();
  emit cardChanged();
  // Each copy clears only its own feedback: a later copy of another record keeps its
  // checkmark for the full time.
  state_->scheduler().after(kCopyFeedback, [self = QPointer<HistoryViewModel>(this), copied] {
    // The state's scheduler may fire after this object is gone, in which case the QPointer is
    // null.
    if (!self || self->copiedID_ != copied) return;
    self->copiedID_.reset();
    self->refreshRows();
    emit self->cardChanged();
  });
}

void HistoryViewModel::toggleRaw(const QString& id) {
  // remove() tells whether the id was there, which makes this a toggle. cardRawExpanded looks ids
  // up in the form idText gives, so callers must pass that same form.
  if (!expandedRawIDs_.remove(id)) expandedRawIDs_.insert(id);
  refreshRows();
  emit cardChanged();
}

void HistoryViewModel::deleteRecord(const QString& id) {
  const auto uuid = Uuid::parse(id.toStdString());
  // The rows are not touched here; they follow when the state reports a changed workspace.
  if (uuid && state_) state_->deleteRecord(*uuid);
}

// With no card, this getter and the other card getters answer with an empty string or false.
QString HistoryViewModel::cardId() const { return card_ ? idText(card_->id) : QString(); }
QString HistoryViewModel::cardText() const { return card_ ? toQ(card_->finalText) : QString(); }
QString HistoryViewModel::cardRawText() const { return card_ ? toQ(card_->rawText) : QString(); }
QString HistoryViewModel::cardMeta() const { return card_ ? history::metaLine(*card_, zone_) : QString(); }
bool HistoryViewModel::cardHasOriginal() const { return card_ && card_->rawText != card_->finalText; }
bool HistoryViewModel::cardHasAudio() const { return card_ && card_->audioFileName.has_value(); }
bool HistoryViewModel::cardRawExpanded() const { return card_ && expandedRawIDs_.contains(cardId()); }
bool HistoryViewModel::cardCopied() const { return card_ && copiedID_ == card_->id; }
// Editing is tied to a record, not to the card's place: if another record becomes the card, this
// turns false, and it is true again once the edited one returns.
bool HistoryViewModel::cardEditing() const { return card_ && editingRecordID_ == card_->id; }

bool HistoryViewModel::cardRestyling() const {
  return card_ && state_ && state_->restylingRecordID() == card_->id;
}

QVariantList HistoryViewModel::restylePresets() const {
  // The instruction is not handed to the page, which only needs to send back the position of the
  // chosen preset.
  QVariantList presets;
  for (const auto& p : history::restylePresets())
    presets.append(QVariantMap{{QStringLiteral("title"), p.title},
                               {QStringLiteral("label"), p.label},
                               {QStringLiteral("dividerBefore"), p.dividerBefore}});
  return presets;
}

void HistoryViewModel::setEditDraft(const QString& draft) {
  if (editDraft_ == draft) return;
  editDraft_ = draft;
  emit editDraftChanged();
}

void HistoryViewModel::beginCorrection() {
  if (!card_) return;
  // The draft is filled before editing is announced, so an editor opened by cardChanged finds its
  // text ready.
  setEditDraft(toQ(card_->finalText));
  editingRecordID_ = card_->id;
  emit cardChanged();
}

void HistoryViewModel::saveCorrection() {
  if (!card_ || !cardEditing()) return;
  // Copied first, since the update below may replace the records that card_ points into.
  const Uuid id = card_->id;
  // Editing ends before the text is stored, so a refresh set off by the update already sees the
  // card as not being edited.
  editingRecordID_.reset();
  emit cardChanged();
  if (state_) state_->updateHistoryRecordText(id, editDraft_.toStdString());
}

void HistoryViewModel::cancelCorrection() {
  if (!editingRecordID_) return;
  editingRecordID_.reset();
  emit cardChanged();
}

void HistoryViewModel::restyle(int presetIndex) {
  const auto& presets = history::restylePresets();
  // The index comes from the page, so it is checked as a signed number before the cast: -1 would
  // otherwise turn into a huge position.
  if (!card_ || !state_ || presetIndex < 0 || presetIndex >= static_cast<int>(presets.size())) return;
  const auto& preset = presets[static_cast<size_t>(presetIndex)];
  state_->restyleHistoryRecord(card_->id, preset.instruction.toStdString(), preset.label.toStdString());
}

void HistoryViewModel::reprocess() {
  // Only a record that names an audio file can be processed again.
  if (card_ && state_ && card_->audioFileName) state_->reprocessDictation(card_->id);
}

bool HistoryViewModel::showLearnedWordOffer() const { return state_ && state_->hasPendingLearnedWord(); }

QString HistoryViewModel::learnedWordQuestion() const {
  // The offer check is false without a state, so state_ is used only when it is set.
  return showLearnedWordOffer() ? history::learnedWordQuestion(state_->pendingLearnedWritten()) : QString();
}

void HistoryViewModel::acceptLearnedWord() {
  if (!state_ || !state_->pendingLearnedWord()) return;
  // The pair is copied before the pending offer is cleared, because clearing it ends what the
  // state holds.
  const auto word = *state_->pendingLearnedWord();
  state_->clearPendingLearnedWord();
  state_->addDictionaryEntry(word.first, word.second);
}

void HistoryViewModel::dismissLearnedWord() {
  if (state_) state_->dismissLearnedWord();
}

}  // namespace murvel
