// The modes page ("Profile & Apps"): every mode with its applications, the pin chip, the
// instruction editor, the form for a new mode and the confirmed delete of custom modes.
// Adds, deletes and pins go through the state's commands; an instruction is written in
// place and saved on every change, without a sync.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/lists/settings_view_model.h"

#include <string>
#include <vector>

#include "app/ui/lists/keyed_list_model.h"
#include "app/ui/lists/pending_deletion.h"
#include "core/workspace/workspace_data.h"

namespace murvel {


namespace modes {

// The identifiers typed into the form, split at commas: each trimmed of white space and
// line breaks, empty pieces dropped, order, case and repeats kept.
std::vector<std::string> splitBundleIDs(const QString& text);
// Pinned: the choice by application is off and the mode is the selected one.
bool isPinned(const MurvelSettings& settings, const std::string& modeID);
// "→ A · B", or "→ ALLE ÜBRIGEN APPS" for a mode without applications.
QString appsText(const MurvelMode& mode);
QString chipTitle(bool pinned);
QString chipTooltip(bool pinned);
// Custom modes always show their instruction; built-in ones while their editor is open.
bool editorShown(bool isBuiltIn, bool editorOpen);
QString editorToggleText(bool editorOpen);

}  // namespace modes

class ModesPageModel : public SettingsViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool showingNewMode READ showingNewMode NOTIFY formChanged)
  Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY formChanged)
  Q_PROPERTY(QString newInstruction READ newInstruction WRITE setNewInstruction NOTIFY formChanged)
  Q_PROPERTY(QString newBundleIDs READ newBundleIDs WRITE setNewBundleIDs NOTIFY formChanged)
  Q_PROPERTY(murvel::KeyedListModel* modes READ modes CONSTANT)
  Q_PROPERTY(murvel::PendingDeletion* deletion READ deletion CONSTANT)

public:
  explicit ModesPageModel(QObject* parent = nullptr);


  bool showingNewMode() const { return showingNewMode_; }
  QString newName() const { return newName_; }
  void setNewName(const QString& text);
  QString newInstruction() const { return newInstruction_; }
  void setNewInstruction(const QString& text);
  QString newBundleIDs() const { return newBundleIDs_; }
  void setNewBundleIDs(const QString& text);
  KeyedListModel* modes() { return &modes_; }
  PendingDeletion* deletion() { return &deletion_; }

  // "+ Neues Profil" opens or closes the form; the texts stay.
  Q_INVOKABLE void toggleNewMode();
  // "Abbrechen" closes the form and keeps the texts.
  Q_INVOKABLE void cancelNewMode();
  // "Speichern" hands the texts to the state, empties them and closes the form.
  Q_INVOKABLE void saveNewMode();
  Q_INVOKABLE void togglePin(const QString& modeID);
  Q_INVOKABLE void toggleEditor(const QString& modeID);
  Q_INVOKABLE void setInstruction(const QString& modeID, const QString& instruction);
  Q_INVOKABLE void askDelete(const QString& modeID);

signals:
  void formChanged();

protected:
  void settingsAttached(SettingsState& settings) override;

private:
  void refresh();

  bool showingNewMode_ = false;
  QString newName_;
  QString newInstruction_;
  QString newBundleIDs_;
  QSet<QString> editingPromptIDs_;
  KeyedListModel modes_;
  PendingDeletion deletion_;
};

}  // namespace murvel
