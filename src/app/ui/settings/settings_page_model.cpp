/*
 * Gives QML the settings page's values and carries out its actions. The getters read from the
 * features at each call instead of keeping copies, and the actions hand the change to a feature,
 * whose signals featuresAttached() relays so that QML reads again. Choices travel as indexes: a
 * list getter and its choose method walk the same list in the same order. Until the five required
 * features are set, getters fall back to defaults or empty texts and calls into those features are
 * skipped; navigation and updater are optional and checked where they are used.
 */
#include "app/ui/settings/settings_page_model.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include "app/services/diagnostic_log.h"
#include "app/services/updater.h"
#include "app/ui/settings/settings_texts.h"

namespace murvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QVariantMap chip(const QString& title, bool selected) {
  return {{QStringLiteral("title"), title}, {QStringLiteral("selected"), selected}};
}

// Returns the first match, or -1 when the value is not in the list, which QML receives as no
// selection.
template <class E>
int indexOf(const std::vector<E>& list, const E& value) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return static_cast<int>(i);
  return -1;
}

// Rejects a negative index before the cast, since -1 as size_t would be a huge number. The result
// points into the list, so the list must live as long as the pointer is used.
template <class E>
const E* at(const std::vector<E>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

}  // namespace

// Runs once, when the last required feature arrives, so each connection is made a single time and
// none of the required pointers is null here.
void SettingsPageModel::featuresAttached() {
  SettingsState* s = settingsState_;
  connect(s, &SettingsState::workspaceChanged, this, &SettingsPageModel::settingsChanged);
  // The chosen microphone is part of the workspace's settings, so microphoneIndex has to be read
  // again as well as the device list's own changes.
  connect(s, &SettingsState::workspaceChanged, this, &SettingsPageModel::devicesChanged);
  connect(readiness_, &ReadinessState::availableInputDevicesChanged, this, &SettingsPageModel::devicesChanged);
  connect(s, &SettingsState::launchAtLoginEnabledChanged, this, &SettingsPageModel::launchAtLoginChanged);
  connect(s, &SettingsState::desktopSetupChanged, this, &SettingsPageModel::desktopChanged);
  // The compositor lines come and go with the hotkey's back end.
  connect(s, &SettingsState::desktopSetupChanged, this, &SettingsPageModel::settingsChanged);
  connect(readiness_, &ReadinessState::statusChanged, this, &SettingsPageModel::statusChanged);
  // speechPackMissing and advancedGroupVisible depend on the speech status, not just on the
  // fold-out switch.
  connect(readiness_, &ReadinessState::statusChanged, this, &SettingsPageModel::advancedChanged);
  connect(hud_, &HudState::demoPinnedChanged, this, &SettingsPageModel::hudPreviewChanged);
  // Any of the four refreshes the whole sync section; a change of isSyncing, for example, also
  // changes the button's title.
  for (auto signal : {&SyncState::syncStatusTextChanged, &SyncState::syncDestinationLabelChanged,
                      &SyncState::isSyncingChanged, &SyncState::isTransferringChanged})
    connect(sync_, signal, this, &SettingsPageModel::syncChanged);
  connect(sync_, &SyncState::syncExportPanelRequested, this, &SettingsPageModel::exportPanelRequested);
  connect(sync_, &SyncState::syncImportPanelRequested, this, &SettingsPageModel::importPanelRequested);
}

// Returns a reference in both cases, so the fallback is a static object. It lets QML bindings
// evaluate with default settings before the features are set.
const MurvelSettings& SettingsPageModel::settings() const {
  static const MurvelSettings none;
  return attached() ? settingsState_->settings() : none;
}

// Defined here and not in the header, which works because its callers are all in this file. It
// checks attached() itself, so callers that only edit need no check of their own.
template <class F>
void SettingsPageModel::edit(F&& change) {
  if (!attached()) return;
  settingsState_->updateSettings(change);
}

// The member pointer lets the header's one-line setters share this check. Comparing first means
// that a switch writing back the value it has just been shown causes no further save.
void SettingsPageModel::writeSwitch(bool MurvelSettings::*field, bool on) {
  if (!attached() || settings().*field == on) return;
  edit([&](MurvelSettings& s) { s.*field = on; });
}

// ---- Allgemein

QVariantList SettingsPageModel::hotkeyChips() const {
  // The position in this list is the index chooseHotkey() expects: the third chip sends 2 and
  // selects the third hotkey choice.
  QVariantList list;
  for (HotkeyChoice c : allCases<HotkeyChoice>()) list << chip(q(badge(c)), c == settings().hotkey);
  return list;
}

QString SettingsPageModel::compositorBindingText() const {
  if (!attached()) return {};
  return q(settingstexts::compositorBindingText(desktop_->compositorBindingLines(settings().hotkey)));
}

void SettingsPageModel::copyCompositorBinding() {
  const QString text = compositorBindingText();
  // The text is also empty before the features are attached, so this check covers desktop_ too.
  if (!text.isEmpty()) desktop_->copyText(text.toStdString());
}

bool SettingsPageModel::waylandSession() const { return attached() && settingsState_->waylandBackends().has_value(); }

bool SettingsPageModel::evdevHotkey() const { return attached() && settingsState_->evdevHotkeyOptedIn(); }

// Emits nothing itself: the rows refresh when the settings feature reports desktopSetupChanged.
void SettingsPageModel::setEvdevHotkey(bool on) {
  if (!attached()) return;
  settingsState_->setEvdevHotkeyOptedIn(on);
}

// Without Wayland back ends there is no hotkey back end to report on, so the text stays empty.
QString SettingsPageModel::evdevHotkeyStatus() const {
  if (!attached()) return {};
  const auto backends = settingsState_->waylandBackends();
  if (!backends) return {};
  return q(settingstexts::evdevHotkeyStatus(settingsState_->evdevHotkeyOptedIn(), backends->hotkey));
}

QString SettingsPageModel::hotkeyCaption() const { return q(settingstexts::hotkeyCaption(settings().hotkey)); }

void SettingsPageModel::chooseHotkey(int index) {
  // The selected chip runs the command as well: it reinstalls the key monitor.
  if (auto* c = at(allCases<HotkeyChoice>(), index); c && attached()) settingsState_->updateHotkey(*c);
}

QStringList SettingsPageModel::microphoneTitles() const {
  QStringList titles;
  if (!attached()) return titles;
  for (const auto& e : settingstexts::microphoneEntries(readiness_->availableInputDevices())) titles << q(e.title);
  return titles;
}

// Builds the entries from the same devices as microphoneTitles(), so the index fits the titles
// shown. Before the features are there it answers 0, not the -1 of an unknown device.
int SettingsPageModel::microphoneIndex() const {
  if (!attached()) return 0;
  return settingstexts::microphoneIndex(settingstexts::microphoneEntries(readiness_->availableInputDevices()),
                                        settings().preferredInputDeviceUID);
}

void SettingsPageModel::refreshDevices() {
  if (attached()) readiness_->refreshInputDevices();
}

void SettingsPageModel::chooseMicrophone(int index) {
  if (!attached()) return;
  // Kept in a local because the entry found below points into it.
  const auto entries = settingstexts::microphoneEntries(readiness_->availableInputDevices());
  const auto* entry = at(entries, index);
  if (!entry) return;
  edit([&](MurvelSettings& s) { s.preferredInputDeviceUID = settingstexts::storedDevice(entry->value); });
}

bool SettingsPageModel::launchAtLogin() const { return attached() && settingsState_->launchAtLoginEnabled(); }

void SettingsPageModel::setLaunchAtLogin(bool on) {
  if (!attached()) return;
  settingsState_->setLaunchAtLoginEnabled(on);
  // A refused change shows what the desktop will really do.
  emit launchAtLoginChanged();
}

bool SettingsPageModel::microphoneAuthorized() const { return attached() && readiness_->microphoneAuthorized(); }
bool SettingsPageModel::accessibilityAuthorized() const { return attached() && readiness_->accessibilityAuthorized(); }

void SettingsPageModel::openMicrophoneSettings() {
  if (attached()) desktop_->openMicrophoneSettings();
}

void SettingsPageModel::grantAccessibility() {
  if (!attached()) return;
  desktop_->openAccessibility();
  desktop_->refreshPermissions();
  // Sent even if the refresh found no change, so the row shows the current permission after every
  // click.
  emit statusChanged();
}

// ---- Diktat

QStringList SettingsPageModel::languageTitles() const {
  QStringList titles;
  for (LanguagePreference l : allCases<LanguagePreference>()) titles << q(title(l));
  return titles;
}

int SettingsPageModel::languageIndex() const { return indexOf(allCases<LanguagePreference>(), settings().language); }

void SettingsPageModel::chooseLanguage(int index) {
  if (auto* l = at(allCases<LanguagePreference>(), index)) edit([&](MurvelSettings& s) { s.language = *l; });
}

QStringList SettingsPageModel::outputLanguageTitles() const {
  QStringList titles;
  for (const auto& o : OutputLanguagePreference::allOptions()) titles << q(o.title());
  return titles;
}

int SettingsPageModel::outputLanguageIndex() const {
  return indexOf(OutputLanguagePreference::allOptions(), settings().outputLanguage);
}

void SettingsPageModel::chooseOutputLanguage(int index) {
  // This goes through the feature's own command instead of edit(), so it needs its own attached()
  // check.
  if (auto* o = at(OutputLanguagePreference::allOptions(), index))
    if (attached()) settingsState_->selectOutputLanguage(*o);
}

QString SettingsPageModel::hudPreviewTitle() const {
  return q(settingstexts::hudPreviewTitle(attached() && hud_->demoPinned()));
}

void SettingsPageModel::toggleHudPreview() {
  if (attached()) desktop_->toggleHudPreview();
}

QVariantList SettingsPageModel::hudPositionChips() const {
  // Matched to the HUD positions by index: the array needs one title per position, in the same
  // order, or the loop below reads past its end.
  static const char* titles[] = {"Unten", "Oben"};
  QVariantList list;
  const auto& cases = allCases<HUDPosition>();
  for (std::size_t i = 0; i < cases.size(); ++i)
    list << chip(QString::fromUtf8(titles[i]), cases[i] == settings().hudPosition);
  return list;
}

void SettingsPageModel::chooseHudPosition(int index) {
  // A HUD already on screen stays where it is; the next one takes the new place.
  if (auto* p = at(allCases<HUDPosition>(), index)) edit([&](MurvelSettings& s) { s.hudPosition = *p; });
}

// ---- Datenschutz

QVariantList SettingsPageModel::retentionChips() const {
  QVariantList list;
  for (AudioRetentionPolicy p : allCases<AudioRetentionPolicy>()) list << chip(q(title(p)), p == settings().audioRetention);
  return list;
}

QString SettingsPageModel::retentionSubtitle() const {
  return q(settingstexts::retentionSubtitle(settings().audioRetention));
}

void SettingsPageModel::chooseRetention(int index) {
  // Also for the selected chip: the command purges what the policy no longer keeps.
  if (auto* p = at(allCases<AudioRetentionPolicy>(), index); p && attached()) settingsState_->updateAudioRetention(*p);
}

// ---- Synchronisation

QString SettingsPageModel::syncDestinationLabel() const {
  return attached() ? sync_->syncDestinationLabelText() : QString();
}
QString SettingsPageModel::syncStatusText() const { return attached() ? sync_->syncStatusTextValue() : QString(); }
bool SettingsPageModel::isSyncing() const { return attached() && sync_->isSyncing(); }
QString SettingsPageModel::syncButtonTitle() const { return q(settingstexts::syncButtonTitle(isSyncing())); }
QString SettingsPageModel::proposedFolder() const { return attached() ? sync_->syncProposedFolder() : QString(); }

// An empty folder gives an empty text instead of a sentence without a path.
QString SettingsPageModel::proposedFolderText() const {
  const QString folder = proposedFolder();
  return folder.isEmpty() ? QString() : q(settingstexts::proposedFolderText(folder.toStdString()));
}

bool SettingsPageModel::isTransferring() const { return attached() && sync_->isTransferring(); }

// When the sync feature asks for a file panel, the request reaches the page as
// exportPanelRequested, and the user's choice comes back through exportBundleTo(). The import runs
// the same way with its own pair.
void SettingsPageModel::exportBundle() {
  if (attached()) sync_->exportSyncBundle();
}

void SettingsPageModel::exportBundleTo(const QUrl& file) {
  if (attached()) sync_->exportSyncBundleTo(file);
}

void SettingsPageModel::importBundleFrom(const QUrl& file) {
  if (attached()) sync_->importSyncBundleFrom(file);
}
QUrl SettingsPageModel::proposedExportFile(const QString& fileName) const {
  // Only the name part: a name with folders in it is not ours to follow.
  return QUrl::fromLocalFile(QDir::home().filePath(QFileInfo(fileName).fileName()));
}

void SettingsPageModel::importBundle() {
  if (attached()) sync_->importSyncBundle();
}
void SettingsPageModel::syncNow() {
  // A second click during a running sync is dropped, not queued.
  if (attached() && !sync_->isSyncing()) sync_->syncNow(false);
}
void SettingsPageModel::confirmProposedFolder() {
  // Read again at the click, so a proposal that has gone in the meantime confirms nothing.
  const QString folder = proposedFolder();
  if (attached() && !folder.isEmpty()) sync_->confirmSyncFolder(folder);
}

// ---- Hilfe & Support

QString SettingsPageModel::problemReportSubtitle() const {
  return q(settingstexts::problemReportSubtitle(MacDiagnosticLog::supportEmail()));
}

void SettingsPageModel::checkForUpdates() {
  // Needs no attached(): the updater works independently of the page's required features.
  if (updater_) updater_->checkForUpdates();
}

void SettingsPageModel::openProblemReport() {
  if (attached()) sync_->openDiagnosticSheet(false);
}

// ---- Erweitert

void SettingsPageModel::setShowAdvanced(bool open) {
  if (open == showAdvanced_) return;
  showAdvanced_ = open;
  emit advancedChanged();
}

QString SettingsPageModel::advancedSymbol() const { return q(settingstexts::advancedSymbol(showAdvanced_)); }

// Every status other than Ready counts as missing. Before the features are attached the answer is
// false, so the page reports no missing pack it cannot know about.
bool SettingsPageModel::speechPackMissing() const {
  return attached() && readiness_->speechStatusKind() != SpeechStatusForQml::Ready;
}

bool SettingsPageModel::advancedGroupVisible() const {
  // The function takes the opposite sense, whether the speech pack is ready: a missing pack passes
  // false, and an unattached page passes true.
  return settingstexts::advancedGroupVisible(showAdvanced_, !speechPackMissing());
}

void SettingsPageModel::openSpeechQuality() {
  // navigation_ is not among the features attached() vouches for, so it is checked separately.
  if (attached() && navigation_) navigation_->setSelectedTab(SidebarTab::models);
}

void SettingsPageModel::restartOnboarding() {
  // Only the flag: the stored onboarding setting stays until the wizard ends again.
  if (attached() && navigation_) navigation_->setShowOnboarding(true);
}

}  // namespace murvel
