/*
 * Backs the tray panel: its getters work out texts, rows and indexes from the shared state at each
 * call, and its commands pass clicks on to the state objects. Only the warning text is kept, to
 * tell whether it changed. Row and index arguments come from QML and refer to the lists built
 * here, so each command checks its range and ignores a bad value.
 */
#include "app/ui/tray/tray_panel_model.h"

#include <QVariantMap>

#include <algorithm>

#include "app/services/updater.h"
#include "app/ui/studio/shell_texts.h"

namespace murvel {

namespace {

// Passes the length along, because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Needs settings, hud, dictation and readiness to be set. The desktop actions and the navigation
// are only called, so nothing is connected to them.
void TrayPanelModel::featuresAttached() {
  connect(settings_, &SettingsState::workspaceChanged, this, &TrayPanelModel::workspaceTextsChanged);
  connect(hud_, &HudState::phaseChanged, this, &TrayPanelModel::phaseTextsChanged);
  connect(dictation_, &DictationState::spectrumBarsChanged, this, &TrayPanelModel::spectrumBarsChanged);
  connect(readiness_, &ReadinessState::statusChanged, this, &TrayPanelModel::updateAttention);
  updateAttention();
}

QList<qreal> TrayPanelModel::spectrumBars() const {
  return attached() ? dictation_->spectrumBarsForView() : QList<qreal>();
}

QString TrayPanelModel::hotkeyBadge() const { return attached() ? q(badge(settings_->settings().hotkey)) : QString(); }

bool TrayPanelModel::recording() const { return attached() && hud_->phase().isRecording(); }

QString TrayPanelModel::dictationTitle() const {
  return recording() ? QStringLiteral("Aufnahme beenden") : QStringLiteral("Diktieren");
}

QVariantList TrayPanelModel::profileRows() const {
  if (!attached()) return {};
  const MurvelSettings& settings = settings_->settings();
  auto row = [](const QString& title, bool selected) {
    return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("selected"), selected}};
  };
  // Row 0 is the automatic choice and mode i sits at row i + 1; selectProfile() undoes this shift,
  // so the two must change together.
  QVariantList rows{row(QStringLiteral("Automatisch nach App"), settings.autoRouteByApp)};
  // A mode counts as selected only with automatic choice off. With two modes and the second one
  // pinned, the rows read false, false, true.
  for (const MurvelMode& mode : settings_->workspace().modes)
    rows << row(QString::fromStdString(mode.name), !settings.autoRouteByApp && settings.selectedModeID == mode.id);
  return rows;
}

QStringList TrayPanelModel::outputLanguageTitles() const {
  QStringList titles;
  for (const OutputLanguagePreference& o : OutputLanguagePreference::allOptions())
    titles << QString::fromStdString(o.title());
  return titles;
}

int TrayPanelModel::outputLanguageIndex() const {
  if (!attached()) return 0;
  const auto& all = OutputLanguagePreference::allOptions();
  auto it = std::find(all.begin(), all.end(), settings_->settings().outputLanguage);
  // A stored language that is not among the options shows as the first one; the setting itself is
  // not changed.
  return it == all.end() ? 0 : static_cast<int>(it - all.begin());
}

void TrayPanelModel::setOutputLanguageIndex(int index) {
  const auto& all = OutputLanguagePreference::allOptions();
  // The range is checked before the cast to size_t, which would turn -1 into a huge index.
  if (!attached() || index < 0 || index >= static_cast<int>(all.size())) return;
  settings_->selectOutputLanguage(all[static_cast<size_t>(index)]);
}

// Takes history from the front, so it relies on the newest dictation being stored first. A shorter
// history gives fewer texts.
QStringList TrayPanelModel::recentTexts() const {
  QStringList texts;
  if (!attached()) return texts;
  for (const DictationRecord& r : settings_->workspace().history) {
    if (texts.size() == 3) break;
    texts << QString::fromStdString(r.finalText);
  }
  return texts;
}

void TrayPanelModel::toggleDictation() {
  if (attached()) dictation_->toggleDictation();
}

void TrayPanelModel::selectProfile(int row) {
  if (!attached() || row < 0) return;
  if (row == 0) {
    // No mode means automatic choice by app.
    settings_->selectManualMode(std::nullopt);
    return;
  }
  const auto& modes = settings_->workspace().modes;
  // With three modes, row 2 picks modes[1], while row 4 fails the test 3 < 3 and does nothing.
  if (row - 1 < static_cast<int>(modes.size())) settings_->selectManualMode(modes[static_cast<size_t>(row - 1)].id);
}

void TrayPanelModel::copyRecent(int index) {
  // The limit of 3 matches recentTexts(), so an index names the same entry in both; raise them
  // together.
  if (!attached() || index < 0 || index >= 3) return;
  const auto& history = settings_->workspace().history;
  if (index < static_cast<int>(history.size())) desktop_->copyText(history[static_cast<size_t>(index)].finalText);
}

void TrayPanelModel::openSettings() {
  if (attached()) navigation_->openStudio(SidebarTab::settings);
}

void TrayPanelModel::openStudio() {
  if (attached()) navigation_->openStudio();
}

// Runs on each status change but emits only when the text differs. An empty text means no warning.
void TrayPanelModel::updateAttention() {
  double progress = 0;
  const auto status = readiness_->speechStatus(&progress);
  const QString text =
      QString::fromStdString(murvel::attentionMessage(readiness_->microphoneAuthorized(),
                                                      readiness_->accessibilityAuthorized(), status, progress)
                                 .value_or(std::string()));
  if (text == attention_) return;
  attention_ = text;
  emit attentionMessageChanged();
}

void TrayPanelModel::checkForUpdates() {
  // Tests the pointer rather than attached(), because the updater is optional and hasFeatures()
  // does not ask for it.
  if (updater_) updater_->checkForUpdates();
}

}  // namespace murvel
