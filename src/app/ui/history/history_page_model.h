// The history page: search, filter, the latest-dictation card, the day groups, the
// permissions notice and the empty state. It reads the records through the settings
// feature and changes them only through its commands and the dictation's; its own fields (search, filter, copy
// feedback, expanded originals, the correction draft) live as long as the page.
//
// `rows` lists the day groups below the card: a "header" row per day, then a "record" row
// per record of that day. It follows every change of the workspace by inserting, removing
// and updating rows, never by rebuilding the list.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>

#include "app/state/desktop_actions.h"
#include "app/state/dictation_state.h"
#include "app/state/hud_state.h"
#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

#include <optional>
#include <vector>

#include "app/ui/history/history_rules.h"
#include "app/ui/lists/keyed_list_model.h"
#include "base/uuid.h"

namespace murvel {

class HistoryPageModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  // The records and the settings; the re-process, restyle and learned word; the phase;
  // the permissions; the clipboard and the permission prompts.
  Q_PROPERTY(
      murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DictationState* dictation READ dictation WRITE setDictation NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::HudState* hud READ hud WRITE setHud NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DesktopActions* desktop READ desktop WRITE setDesktop NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(bool suppressPermissionsBanner READ suppressPermissionsBanner WRITE setSuppressPermissionsBanner NOTIFY
                 permissionsChanged)
  Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
  Q_PROPERTY(QString filter READ filterName WRITE setFilterName NOTIFY filterChanged)
  Q_PROPERTY(QStringList filterKinds READ filterKinds CONSTANT)
  Q_PROPERTY(murvel::KeyedListModel* rows READ rows CONSTANT)

  // Header
  Q_PROPERTY(QString profileMenuLabel READ profileMenuLabel NOTIFY headerChanged)
  Q_PROPERTY(QVariantList profileMenuModes READ profileMenuModes NOTIFY headerChanged)
  Q_PROPERTY(QString hotkeyHint READ hotkeyHint NOTIFY headerChanged)

  // Permissions notice
  Q_PROPERTY(bool showPermissionsNotice READ showPermissionsNotice NOTIFY permissionsChanged)
  Q_PROPERTY(bool showMicrophoneButton READ showMicrophoneButton NOTIFY permissionsChanged)
  Q_PROPERTY(bool showAccessibilityButton READ showAccessibilityButton NOTIFY permissionsChanged)
  Q_PROPERTY(QString permissionsTitle READ permissionsTitle CONSTANT)
  Q_PROPERTY(QString permissionsText READ permissionsText CONSTANT)

  // Empty state
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY contentChanged)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY contentChanged)
  Q_PROPERTY(bool showTestDictationButton READ showTestDictationButton NOTIFY contentChanged)
  Q_PROPERTY(QString testDictationLabel READ testDictationLabel NOTIFY phaseChanged)

  // Latest-dictation card
  Q_PROPERTY(bool hasCard READ hasCard NOTIFY cardChanged)
  Q_PROPERTY(QString cardId READ cardId NOTIFY cardChanged)
  Q_PROPERTY(QString cardText READ cardText NOTIFY cardChanged)
  Q_PROPERTY(QString cardRawText READ cardRawText NOTIFY cardChanged)
  Q_PROPERTY(QString cardMeta READ cardMeta NOTIFY cardChanged)
  Q_PROPERTY(bool cardHasOriginal READ cardHasOriginal NOTIFY cardChanged)
  Q_PROPERTY(bool cardHasAudio READ cardHasAudio NOTIFY cardChanged)
  Q_PROPERTY(bool cardRawExpanded READ cardRawExpanded NOTIFY cardChanged)
  Q_PROPERTY(QString cardOriginalLabel READ cardOriginalLabel NOTIFY cardChanged)
  Q_PROPERTY(bool cardCopied READ cardCopied NOTIFY cardChanged)
  Q_PROPERTY(QString cardCopyLabel READ cardCopyLabel NOTIFY cardChanged)
  Q_PROPERTY(bool cardEditing READ cardEditing NOTIFY cardChanged)
  Q_PROPERTY(bool cardRestyling READ cardRestyling NOTIFY cardChanged)
  Q_PROPERTY(QString restyleLabel READ restyleLabel NOTIFY cardChanged)
  Q_PROPERTY(QVariantList restylePresets READ restylePresets CONSTANT)
  Q_PROPERTY(QString editDraft READ editDraft WRITE setEditDraft NOTIFY editDraftChanged)
  Q_PROPERTY(bool showLearnedWordOffer READ showLearnedWordOffer NOTIFY learnedWordChanged)
  Q_PROPERTY(QString learnedWordQuestion READ learnedWordQuestion NOTIFY learnedWordChanged)

public:
  explicit HistoryPageModel(QObject* parent = nullptr);

  SettingsState* settingsState() const { return settings_; }
  void setSettingsState(SettingsState* settings) { setFeature(settings_, settings); }
  DictationState* dictation() const { return dictation_; }
  void setDictation(DictationState* dictation) { setFeature(dictation_, dictation); }
  HudState* hud() const { return hud_; }
  void setHud(HudState* hud) { setFeature(hud_, hud); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }
  DesktopActions* desktop() const { return desktop_; }
  void setDesktop(DesktopActions* desktop) { setFeature(desktop_, desktop); }
  ~HistoryPageModel() override;

  // The calendar for the day groups and the caption times; by default the system's.
  void setTimeZone(const QTimeZone& zone);
  // "Today" for the day titles; by default the current date in the time zone.
  void setToday(std::optional<QDate> today);

  bool suppressPermissionsBanner() const { return suppressPermissionsBanner_; }
  void setSuppressPermissionsBanner(bool value);
  QString searchQuery() const { return searchQuery_; }
  void setSearchQuery(const QString& query);
  history::FilterKind filter() const { return filter_; }
  void setFilter(history::FilterKind filter);
  QString filterName() const { return history::rawValue(filter_); }
  void setFilterName(const QString& name);
  QStringList filterKinds() const;
  KeyedListModel* rows() { return &rows_; }

  QString profileMenuLabel() const;
  QVariantList profileMenuModes() const;
  QString hotkeyHint() const;

  bool showPermissionsNotice() const;
  bool showMicrophoneButton() const;
  bool showAccessibilityButton() const;
  QString permissionsTitle() const;
  QString permissionsText() const;

  bool isEmpty() const { return filtered_.empty(); }
  QString emptyTitle() const;
  QString emptyText() const;
  bool showTestDictationButton() const;
  QString testDictationLabel() const;

  bool hasCard() const { return card_ != nullptr; }
  QString cardId() const;
  QString cardText() const;
  QString cardRawText() const;
  QString cardMeta() const;
  bool cardHasOriginal() const;
  bool cardHasAudio() const;
  bool cardRawExpanded() const;
  QString cardOriginalLabel() const { return history::originalLabel(cardRawExpanded()); }
  bool cardCopied() const;
  QString cardCopyLabel() const { return history::copyLabel(cardCopied()); }
  bool cardEditing() const;
  bool cardRestyling() const;
  QString restyleLabel() const { return history::restyleLabel(cardRestyling()); }
  QVariantList restylePresets() const;
  QString editDraft() const { return editDraft_; }
  void setEditDraft(const QString& draft);
  bool showLearnedWordOffer() const;
  QString learnedWordQuestion() const;

  // The record ids behind the card and the rows, newest first (for tests and the menu).
  std::vector<Uuid> filteredIDs() const;
  const std::optional<Uuid>& copiedID() const { return copiedID_; }

  // Profile menu: "" returns to the choice by application.
  Q_INVOKABLE void selectMode(const QString& modeID);
  Q_INVOKABLE void clearSearch() { setSearchQuery({}); }
  Q_INVOKABLE void copyRecord(const QString& id);
  Q_INVOKABLE void toggleRaw(const QString& id);
  Q_INVOKABLE void deleteRecord(const QString& id);

  // The card.
  Q_INVOKABLE void beginCorrection();
  Q_INVOKABLE void saveCorrection();
  Q_INVOKABLE void cancelCorrection();
  Q_INVOKABLE void restyle(int presetIndex);
  Q_INVOKABLE void reprocess();
  Q_INVOKABLE void acceptLearnedWord();
  Q_INVOKABLE void dismissLearnedWord();

  // The permissions notice and the empty state.
  Q_INVOKABLE void requestMicrophone();
  Q_INVOKABLE void openAccessibility();
  Q_INVOKABLE void toggleDictation();

signals:
  void searchQueryChanged();
  void filterChanged();
  void headerChanged();
  void permissionsChanged();
  void contentChanged();
  void phaseChanged();
  void cardChanged();
  void editDraftChanged();
  void learnedWordChanged();

protected:
  bool hasFeatures() const override { return settings_ && dictation_ && hud_ && readiness_ && desktop_; }
  void featuresAttached() override;

private:
  QCoro::Task<> askForMicrophone();
  void workspaceChanged();  // the records or the settings changed
  void index();             // the copies behind search and rows
  void refresh();           // filter, card and rows from the current records
  void refreshRows();
  QDate today() const;
  const DictationRecord* recordById(const QString& id) const;

  QPointer<SettingsState> settings_;
  QPointer<DictationState> dictation_;
  QPointer<HudState> hud_;
  QPointer<ReadinessState> readiness_;
  QPointer<DesktopActions> desktop_;
  QTimeZone zone_;
  std::optional<QDate> today_;
  bool suppressPermissionsBanner_ = false;
  QString searchQuery_;
  history::FilterKind filter_ = history::FilterKind::all;
  std::optional<Uuid> copiedID_;
  QSet<QString> expandedRawIDs_;
  std::optional<Uuid> editingRecordID_;
  QString editDraft_;

  // What the rows show of a record, made once per change of the history.
  struct Shown {
    QString id;
    QString finalText;
    QString rawText;
    QString meta;
    history::DayFacts facts;
  };
  const Shown& shown(const DictationRecord& record) const { return shown_[&record - records_.data()]; }

  // A copy of the history with lower-cased texts, made again when the history changes.
  std::vector<DictationRecord> records_;
  std::vector<history::SearchableRecord> searchable_;
  std::vector<Shown> shown_;
  std::vector<const DictationRecord*> filtered_;
  const DictationRecord* card_ = nullptr;
  KeyedListModel rows_;
};

}  // namespace murvel
