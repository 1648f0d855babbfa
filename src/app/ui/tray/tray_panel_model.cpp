#include "app/ui/tray/tray_panel_model.h"

#include <QVariantMap>

#include <algorithm>

#include "app/services/updater.h"
#include "app/ui/studio/shell_texts.h"
#include "app/state/dictation_state.h"

namespace murvel {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

void TrayPanelModel::stateAttached(MurvelAppState& state) {
  connect(&state, &MurvelAppState::workspaceChanged, this, &TrayPanelModel::workspaceTextsChanged);
  connect(&state.hud(), &HudState::phaseChanged, this, &TrayPanelModel::phaseTextsChanged);
  connect(&state, &MurvelAppState::serviceStatusChanged, this, &TrayPanelModel::updateAttention);
  updateAttention();
}

QString TrayPanelModel::hotkeyBadge() const {
  return hasState() ? q(badge(state().workspace().settings.hotkey)) : QString();
}

bool TrayPanelModel::recording() const { return hasState() && state().hud().phase().isRecording(); }

QString TrayPanelModel::dictationTitle() const {
  return recording() ? QStringLiteral("Aufnahme beenden") : QStringLiteral("Diktieren");
}

QVariantList TrayPanelModel::profileRows() const {
  if (!hasState()) return {};
  const MurvelSettings& settings = state().workspace().settings;
  auto row = [](const QString& title, bool selected) {
    return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("selected"), selected}};
  };
  QVariantList rows{row(QStringLiteral("Automatisch nach App"), settings.autoRouteByApp)};
  for (const MurvelMode& mode : state().workspace().modes)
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
  if (!hasState()) return 0;
  const auto& all = OutputLanguagePreference::allOptions();
  auto it = std::find(all.begin(), all.end(), state().workspace().settings.outputLanguage);
  return it == all.end() ? 0 : static_cast<int>(it - all.begin());
}

void TrayPanelModel::setOutputLanguageIndex(int index) {
  const auto& all = OutputLanguagePreference::allOptions();
  if (!hasState() || index < 0 || index >= static_cast<int>(all.size())) return;
  state().settings().updateSettings([&](MurvelSettings& s) { s.outputLanguage = all[static_cast<size_t>(index)]; });
}

QStringList TrayPanelModel::recentTexts() const {
  QStringList texts;
  if (!hasState()) return texts;
  for (const DictationRecord& r : state().workspace().history) {
    if (texts.size() == 3) break;
    texts << QString::fromStdString(r.finalText);
  }
  return texts;
}

void TrayPanelModel::toggleDictation() {
  if (hasState()) state().dictation().toggleDictation();
}

void TrayPanelModel::selectProfile(int row) {
  if (!hasState() || row < 0) return;
  if (row == 0) {
    state().settings().selectManualMode(std::nullopt);
    return;
  }
  const auto& modes = state().workspace().modes;
  if (row - 1 < static_cast<int>(modes.size()))
    state().settings().selectManualMode(modes[static_cast<size_t>(row - 1)].id);
}

void TrayPanelModel::copyRecent(int index) {
  if (!hasState() || index < 0 || index >= 3) return;
  const auto& history = state().workspace().history;
  if (index < static_cast<int>(history.size()))
    state().outputServices().setClipboardText(history[static_cast<size_t>(index)].finalText);
}

void TrayPanelModel::openSettings() {
  if (hasState()) state().navigation().openStudio(SidebarTab::settings);
}

void TrayPanelModel::openStudio() {
  if (hasState()) state().navigation().openStudio();
}

void TrayPanelModel::updateAttention() {
  double progress = 0;
  const auto status = state().speechStatus(&progress);
  const QString text = QString::fromStdString(
      murvel::attentionMessage(state().microphoneAuthorized(), state().accessibilityAuthorized(), status, progress)
          .value_or(std::string()));
  if (text == attention_) return;
  attention_ = text;
  emit attentionMessageChanged();
}

void TrayPanelModel::checkForUpdates() {
  if (hasState()) state().updater().checkForUpdates();
}

}  // namespace murvel
