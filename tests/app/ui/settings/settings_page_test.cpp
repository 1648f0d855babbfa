// The settings page offscreen on a state with fake services: every control saves at
// once, the pickers, the permission rows, the HUD preview, the sync line and the advanced
// disclosure.
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/services/user_defaults.h"
#include "app/state/state_fixture.h"
#include "app/ui/page_driver.h"
#include "app/ui/settings/settings_page_model.h"
#include "app/ui/ui_test_support.h"
#include "base/atomic_file.h"
#include "base/json.h"

namespace murvel {
namespace {

using uitest::QmlScene;

// Drives the whole settings page offscreen and follows each action to where it must end up. Every
// test makes a StateHarness with fake services, adjusts the fakes, and then builds the page, which
// receives the state's features as initial properties. Actions arrive as clicks or through
// choose(), and the results are read from the page, the live workspace, the saved file or the
// records of the fakes. The page points into the harness's state, so the harness is declared first
// and outlives it. A test that needs different starting conditions builds a second page on the
// same state.
std::unique_ptr<QmlScene> settingsPage(MurvelAppState& state) {
  // Tall enough that every row is on screen and takes clicks.
  auto scene =
      std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nSettingsSlot { width: 900; height: 2800 }"),
                                 testing::slotFeatures(state, QStringLiteral("SettingsSlot")));
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

// Reads the file again on each call, so a check made right after a click proves that the change
// was already written. With no file to read it returns an empty object.
json::Json savedSettings(const testing::StateHarness& h) {
  auto text = readFile(h.writtenWorkspace());
  if (!text) return json::Json::object();
  return json::parse(*text).at("settings");
}

// Chooses an entry of a picker the way a user's choice arrives.
void choose(QmlScene& scene, const QString& picker, int index) {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
  QQuickItem* item = scene.find(picker);
  ASSERT_TRUE(item) << picker.toStdString();
  // Setting the index from code does not count as a user's choice, so the activated signal is
  // emitted by hand. The index is set first, so that a handler reading it sees the new entry.
  item->setProperty("currentIndex", index);
  QMetaObject::invokeMethod(item, "activated", Q_ARG(int, index));
  scene.settle(20);
}

// The picker must exist, since the result of find() is used directly.
int count(QmlScene& scene, const QString& picker) { return scene.find(picker)->property("count").toInt(); }

// Settles until `done` holds; false after a generous time.
bool settleUntil(QmlScene& scene, const std::function<bool()>& done) {
  // The condition is checked before each wait, so one that already holds costs no time. After at
  // most 400 rounds the last check decides the result.
  for (int i = 0; i < 400 && !done(); ++i) scene.settle(25);
  return done();
}

TEST(SettingsPage, GeneralSectionSavesEveryControlAtOnce) {
  testing::StateHarness h;
  // Both permissions are refused before the page is built, so that its rows start with their
  // buttons.
  h.platform->micAuthorized = false;
  h.platform->trusted = false;
  auto scene = settingsPage(*h.state);
  EXPECT_EQ(scene->text("pageTitle"), QStringLiteral("Einstellungen"));
  EXPECT_EQ(scene->text("hotkeyCaption"),
            QStringLiteral("Rechte Alt-Taste: gedrückt halten zum Sprechen, zweimal tippen für Freihand."));

  ASSERT_TRUE(scene->click("hotkeyChip3"));
  EXPECT_EQ(scene->text("hotkeyCaption"), QStringLiteral("Strg + Alt + Leertaste: einmal drücken zum Starten und Stoppen."));
  EXPECT_EQ(savedSettings(h).at("hotkey"), "optionSpace");
  // The selected chip runs the command again (the key monitor restarts).
  const auto choices = h.platform->hotkeyChoices.size();
  ASSERT_TRUE(scene->click("hotkeyChip3"));
  EXPECT_EQ(h.platform->hotkeyChoices.size(), choices + 1);
  ASSERT_TRUE(scene->click("hotkeyChip0"));
  EXPECT_EQ(scene->text("hotkeyCaption"),
            QStringLiteral("Rechte Alt-Taste: gedrückt halten zum Sprechen, zweimal tippen für Freihand."));

  // Switches: saved on each change, and back as before.
  const bool mute = h.state->workspace().settings.muteAudioWhileRecording;
  ASSERT_TRUE(scene->click("muteSwitch"));
  EXPECT_EQ(savedSettings(h).at("muteAudioWhileRecording"), !mute);
  ASSERT_TRUE(scene->click("muteSwitch"));
  EXPECT_EQ(savedSettings(h).at("muteAudioWhileRecording"), mute);
  const bool cues = h.state->workspace().settings.playSoundCues;
  ASSERT_TRUE(scene->click("cuesSwitch"));
  EXPECT_EQ(savedSettings(h).at("playSoundCues"), !cues);

  // The login switch goes to the desktop's autostart, never into the workspace.
  const auto before = readFile(h.writtenWorkspace());
  ASSERT_TRUE(scene->click("loginSwitch"));
  EXPECT_TRUE(h.platform->loginEnabled);
  EXPECT_EQ(readFile(h.writtenWorkspace()), before);
  // The login entry is on at this point, so the next click asks to turn it off. The fake refuses,
  // and the switch has to return to on instead of keeping the position it was clicked into.
  h.platform->loginRefused = true;
  ASSERT_TRUE(scene->click("loginSwitch"));
  EXPECT_TRUE(scene->find("loginSwitch")->property("checked").toBool()) << "shows what the desktop will do";

  // Permission rows: a button while refused, "Erlaubt" once granted.
  EXPECT_TRUE(scene->shown("microphonePermissionRow/grant"));
  EXPECT_FALSE(scene->shown("microphonePermissionRow/granted"));
  // The button only opens the system's settings. The row changes later, when the new permission is
  // reported.
  ASSERT_TRUE(scene->click("microphonePermissionRow/grant"));
  EXPECT_EQ(h.platform->microphoneSettingsOpened, 1);
  EXPECT_TRUE(scene->shown("accessibilityPermissionRow/grant"));
  h.platform->micAuthorized = true;
  h.platform->trusted = true;
  // Changing the fake's flags tells nobody; this callback is what makes the state look at them
  // again.
  h.platform->statusChanged();
  scene->settle(20);
  for (const char* row : {"microphonePermissionRow", "accessibilityPermissionRow"}) {
    EXPECT_FALSE(scene->shown(QString::fromLatin1(row) + "/grant")) << row;
    EXPECT_TRUE(scene->shown(QString::fromLatin1(row) + "/granted")) << row;
  }
}

TEST(SettingsPage, CompositorLinesShowOnlyWhereTheCompositorReportsTheHotkey) {
  testing::StateHarness h;
  {
    // This page lives in its own block, so it is gone before the binding lines are set and the
    // next page starts with them.
    auto scene = settingsPage(*h.state);
    EXPECT_FALSE(scene->shown("compositorBindingGroup"));
  }
  // The right Alt key is held to speak, so it needs one line for the press and one for the
  // release. The Space shortcut toggles on a press and needs a single line.
  h.platform->bindingLines[HotkeyChoice::rightOption] = {
      "bindcode --no-repeat 108 exec '/usr/bin/murvel' --hotkey-pressed",
      "bindcode --release 108 exec '/usr/bin/murvel' --hotkey-released"};
  h.platform->bindingLines[HotkeyChoice::optionSpace] = {
      "bindsym --no-repeat Ctrl+Mod1+space exec '/usr/bin/murvel' --hotkey-pressed"};
  auto scene = settingsPage(*h.state);
  EXPECT_TRUE(scene->shown("compositorBindingGroup"));
  // Several lines are shown as one text, joined by a line break.
  EXPECT_EQ(scene->text("compositorBindingLines"),
            QStringLiteral("bindcode --no-repeat 108 exec '/usr/bin/murvel' --hotkey-pressed\n"
                           "bindcode --release 108 exec '/usr/bin/murvel' --hotkey-released"));
  // The lines follow the chosen hotkey, and the button copies them.
  ASSERT_TRUE(scene->click("hotkeyChip3"));
  EXPECT_EQ(scene->text("compositorBindingLines"),
            QStringLiteral("bindsym --no-repeat Ctrl+Mod1+space exec '/usr/bin/murvel' --hotkey-pressed"));
  ASSERT_TRUE(scene->click("compositorBindingRow/copy"));
  // Comparing the whole list also proves that there was exactly one copy, holding only the lines
  // of the hotkey chosen now.
  EXPECT_EQ(h.output->clipboardTexts,
            std::vector<std::string>{"bindsym --no-repeat Ctrl+Mod1+space exec '/usr/bin/murvel' --hotkey-pressed"});
}

TEST(SettingsPage, TheKeyboardOptInShowsOnlyOnWaylandAndSaysWhatBecameOfIt) {
  testing::StateHarness h;
  {
    // The harness's own session shows no Wayland group; the session is replaced only after this
    // page is gone.
    auto scene = settingsPage(*h.state);
    EXPECT_FALSE(scene->shown("waylandGroup"));
  }
  // KDE without its shortcuts portal: nothing reports the hotkey until the keyboard is read.
  h.platform->waylandSession = desktop::SessionInfo{desktop::SessionType::wayland, desktop::DesktopFamily::kde, "KDE"};
  // With evdev among the working mechanisms, turning on the switch leads to the active status. It
  // is taken out further down to reach the other text.
  h.platform->workingMechanisms = {"evdev", "remoteDesktop", "wlrDataControl"};
  auto scene = settingsPage(*h.state);
  EXPECT_TRUE(scene->shown("waylandGroup"));
  EXPECT_TRUE(scene->shown("evdevHotkeyRow"));
  EXPECT_FALSE(scene->find("evdevSwitch")->property("checked").toBool());
  EXPECT_FALSE(scene->shown("evdevHotkeyStatus"));

  ASSERT_TRUE(scene->click("evdevSwitch"));
  // A new UserDefaults on the same file reads what was really stored. This opt-in is kept in
  // defaults.json and not in the workspace.
  EXPECT_TRUE(UserDefaults(h.folder / "defaults.json").boolean(kWaylandEvdevHotkeyKey));
  // Must stop the test when the list is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(h.platform->appliedOptIns.empty());
  EXPECT_TRUE(h.platform->appliedOptIns.back().evdev);
  EXPECT_TRUE(scene->find("evdevSwitch")->property("checked").toBool());
  EXPECT_TRUE(scene->shown("evdevHotkeyStatus"));
  EXPECT_EQ(scene->text("evdevHotkeyStatus"), QStringLiteral("Aktiv: Murvel liest das Tastenkürzel direkt von der Tastatur."));

  ASSERT_TRUE(scene->click("evdevSwitch"));
  EXPECT_FALSE(UserDefaults(h.folder / "defaults.json").boolean(kWaylandEvdevHotkeyKey));
  EXPECT_FALSE(h.platform->appliedOptIns.back().evdev);
  // The status line belongs to the opt-in: once it is off there is nothing to report.
  EXPECT_FALSE(scene->shown("evdevHotkeyStatus"));

  // Not yet in the `input` group: the keyboard cannot be read.
  h.platform->workingMechanisms = {"remoteDesktop", "wlrDataControl"};
  // The switch was off after the previous click, so this turns it on again. The opt-in is accepted
  // although reading fails, and the status line explains what the user still has to do.
  ASSERT_TRUE(scene->click("evdevSwitch"));
  EXPECT_EQ(scene->text("evdevHotkeyStatus"),
            QStringLiteral("Murvel kann noch keine Tastatur lesen. Tritt der Gruppe „input“ bei (sudo usermod -aG input "
                           "$USER), dann melde dich ab und wieder an."));
}

TEST(SettingsPage, MicrophonePickerStoresNoDeviceForTheSystemDefault) {
  testing::StateHarness h;
  h.state->mutableWorkspace().settings.preferredInputDeviceUID = "unplugged.uid";
  // Together with the entry for the system default this makes three entries: index 0 is the
  // default, 1 is usb.uid and 2 is pci.uid.
  h.audio->inputDevices = {{1, "usb.uid", "USB-Mikrofon"}, {2, "pci.uid", "Eingebaut"}};
  auto scene = settingsPage(*h.state);
  // The page asked for the devices when it came on screen; they are listed off the GUI
  // thread and arrive a moment later.
  EXPECT_TRUE(settleUntil(*scene, [&] { return count(*scene, "microphonePicker") == 3; }));
  // A stored device that is gone matches no entry and stays stored.
  EXPECT_EQ(scene->find("microphonePicker")->property("currentIndex").toInt(), -1);
  EXPECT_EQ(h.state->workspace().settings.preferredInputDeviceUID, "unplugged.uid");
  choose(*scene, "microphonePicker", 2);
  EXPECT_EQ(savedSettings(h).at("preferredInputDeviceUID"), "pci.uid");
  choose(*scene, "microphonePicker", 0);
  // The default is stored as a missing key, not as an empty string, and the live setting is an
  // empty optional to match.
  EXPECT_FALSE(savedSettings(h).contains("preferredInputDeviceUID"));
  EXPECT_EQ(h.state->workspace().settings.preferredInputDeviceUID, std::nullopt);

  // Without any device the system default remains as the only entry.
  h.audio->inputDevices.clear();
  auto empty = settingsPage(*h.state);
  EXPECT_TRUE(settleUntil(*empty, [&] { return count(*empty, "microphonePicker") == 1; }));
}

TEST(SettingsPage, DictationAndPrivacySectionsSaveAtOnce) {
  testing::StateHarness h;
  auto scene = settingsPage(*h.state);
  // Both pickers have 26 entries but their order differs: German is index 1 in the first, English
  // is index 2 in the second, whose index 0 means the language spoken.
  EXPECT_EQ(count(*scene, "languagePicker"), 26);
  EXPECT_EQ(count(*scene, "outputLanguagePicker"), 26);
  choose(*scene, "languagePicker", 1);
  EXPECT_EQ(savedSettings(h).at("language"), "german");
  choose(*scene, "outputLanguagePicker", 2);  // "→ Englisch"
  EXPECT_EQ(savedSettings(h).at("outputLanguage"), "english");
  choose(*scene, "outputLanguagePicker", 0);
  EXPECT_EQ(savedSettings(h).at("outputLanguage"), "sameAsSpoken");

  // Live insertion stays usable without auto-paste.
  if (h.state->workspace().settings.autoPaste) {
    ASSERT_TRUE(scene->click("autoPasteSwitch"));
  }
  EXPECT_EQ(savedSettings(h).at("autoPaste"), false);
  EXPECT_TRUE(scene->find("liveInsertSwitch")->isEnabled());
  const bool live = h.state->workspace().settings.enableLiveStreamingInsert;
  ASSERT_TRUE(scene->click("liveInsertSwitch"));
  EXPECT_EQ(savedSettings(h).at("enableLiveStreamingInsert"), !live);
  // Each switch is checked for flipping on screen here; the two comparisons after the loop then
  // tie the saved file to the live settings.
  for (const char* name : {"restoreClipboardSwitch", "commandModeSwitch"}) {
    const bool was = scene->find(name)->property("checked").toBool();
    ASSERT_TRUE(scene->click(name)) << name;
    EXPECT_EQ(scene->find(name)->property("checked").toBool(), !was) << name;
  }
  EXPECT_EQ(savedSettings(h).at("restoreClipboard"), h.state->workspace().settings.restoreClipboard);
  EXPECT_EQ(savedSettings(h).at("enableCommandMode"), h.state->workspace().settings.enableCommandMode);

  ASSERT_TRUE(scene->click("hudPositionChip1"));
  EXPECT_EQ(savedSettings(h).at("hudPosition"), "topNotch");

  ASSERT_TRUE(scene->click("retentionChip1"));
  EXPECT_EQ(savedSettings(h).at("audioRetention"), "days7");
  // The page owns this model; the pointer is used only while the scene is alive. The subtitle is
  // read from it directly and must follow each retention choice.
  auto* model = scene->root()->findChild<SettingsPageModel*>();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->retentionSubtitle(),
            QStringLiteral("Nur lokal auf diesem Rechner gespeichert – ermöglicht erneutes Transkribieren im Verlauf."));
  ASSERT_TRUE(scene->click("retentionChip0"));
  EXPECT_EQ(savedSettings(h).at("audioRetention"), "never");
  EXPECT_EQ(model->retentionSubtitle(),
            QStringLiteral("Standard: Audio liegt nur im Arbeitsspeicher und wird sofort nach dem Text gelöscht."));
}

TEST(SettingsPage, TheHudPreviewNeverTakesOverARunningDictation) {
  testing::StateHarness h;
  auto scene = settingsPage(*h.state);
  EXPECT_EQ(scene->text("hudPreviewButton"), QStringLiteral("Vorschau anzeigen"));
  ASSERT_TRUE(scene->click("hudPreviewButton"));
  // The preview pins the HUD in its demo state, and the button's label follows that state, so the
  // same button ends it.
  EXPECT_TRUE(h.state->hud().demoPinned());
  EXPECT_EQ(scene->text("hudPreviewButton"), QStringLiteral("Vorschau ausblenden"));
  ASSERT_TRUE(scene->click("hudPreviewButton"));
  EXPECT_FALSE(h.state->hud().demoPinned());

  // A real recording with the output muted: the preview button changes nothing of it.
  h.audio->muteResult = "sink.default";
  h.state->mutableWorkspace().settings.muteAudioWhileRecording = true;
  h.state->dictation().startDictation(true);
  ASSERT_TRUE(h.state->hud().phase().isRecording());
  // The journal must show exactly one mute and one start before the button is pressed, otherwise
  // the later counts would prove nothing.
  ASSERT_EQ(h.journal->count("output.mute"), 1u);
  ASSERT_EQ(h.journal->count("recorder.start"), 1u);
  // Pressed twice because the button toggles: the first press must not pin a demo over the
  // recording, and the second must not end the recording by hiding a preview.
  ASSERT_TRUE(scene->click("hudPreviewButton"));
  EXPECT_FALSE(h.state->hud().demoPinned());
  ASSERT_TRUE(scene->click("hudPreviewButton"));
  EXPECT_TRUE(h.state->hud().phase().isRecording());
  EXPECT_EQ(h.journal->count("recorder.stop"), 0u);
  h.state->dictation().cancelDictation();
  // Lets pending events run before the journal is read.
  testing::StateHarness::processEvents();
  // One stop and one unmute of the remembered output show that the preview clicks left the
  // dictation's own cleanup intact.
  EXPECT_EQ(h.journal->count("recorder.stop"), 1u);
  EXPECT_EQ(h.journal->count("output.unmute:sink.default"), 1u);
}

TEST(SettingsPage, SyncLineMirrorsTheStateAndTheButtonWaitsForARunningPass) {
  testing::StateHarness h;
  // A proposed folder is not yet a destination. It must be there before the page is built and be
  // confirmed by the user before it counts.
  h.sync->proposed = h.folder / "Nextcloud";
  auto scene = settingsPage(*h.state);
  EXPECT_EQ(scene->text("syncStatus"), QStringLiteral("Bereit"));
  // Nothing confirmed yet: a pass finds no destination.
  ASSERT_TRUE(scene->click("syncButton"));
  EXPECT_EQ(scene->text("syncStatus"), QStringLiteral("Sync-Ordner nicht aktiv"));
  // The pass ended before it reached the sync service, so the status text comes from the missing
  // destination and not from a failed transfer.
  EXPECT_TRUE(h.sync->passInputs.empty());
  EXPECT_TRUE(scene->shown("proposedFolderRow"));
  ASSERT_TRUE(scene->click("confirmFolderButton"));
  EXPECT_FALSE(scene->shown("proposedFolderRow"));

  // The switch only decides about the automatic passes: turning it starts none.
  const bool syncOn = h.state->workspace().settings.enableICloudSync;
  ASSERT_TRUE(scene->click("syncSwitch"));
  EXPECT_EQ(savedSettings(h).at("enableICloudSync"), !syncOn);
  EXPECT_TRUE(h.sync->passInputs.empty());

  // Export and import ask the view for a file; the answer goes back to the state.
  QSignalSpy exportAsked(&h.state->sync(), &SyncState::syncExportPanelRequested);
  QSignalSpy importAsked(&h.state->sync(), &SyncState::syncImportPanelRequested);
  ASSERT_TRUE(scene->click("exportButton"));
  ASSERT_TRUE(scene->click("importButton"));
  // An ASSERT, because the next line reads the first recorded signal and needs it to exist.
  ASSERT_EQ(exportAsked.size(), 1);
  EXPECT_EQ(exportAsked[0][0].toString(), QStringLiteral("Murvel-Sync.murvel.json"));
  EXPECT_EQ(importAsked.size(), 1);
  auto* model = scene->root()->findChild<SettingsPageModel*>();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->proposedExportFile(QStringLiteral("../x/Murvel-Sync.murvel.json")).fileName(),
            QStringLiteral("Murvel-Sync.murvel.json"));
  // The requests may have opened real dialogs. They are closed, where they exist, so that none is
  // left over the page for the following clicks.
  for (auto* dialog : {scene->root()->findChild<QObject*>("exportDialog"), scene->root()->findChild<QObject*>("importDialog")})
    if (dialog) QMetaObject::invokeMethod(dialog, "close");
  scene->settle(20);

  // Gives the next pass a file to work with, so it gets as far as the service this time.
  h.sync->syncFile = h.folder / "Nextcloud" / "Murvel-Sync.murvel.json";
  // The fake keeps the pass open until finishPass(), which makes the running state observable:
  // busy label, disabled button. Without the hold the pass could be over before the checks.
  h.sync->hold = true;
  ASSERT_TRUE(scene->click("syncButton"));
  EXPECT_TRUE(h.state->sync().isSyncing());
  EXPECT_EQ(scene->text("syncButton"), QStringLiteral("Läuft …"));
  EXPECT_FALSE(scene->find("syncButton")->isEnabled());
  h.sync->finishPass();
  scene->settle(20);
  EXPECT_FALSE(h.state->sync().isSyncing());
  EXPECT_TRUE(scene->find("syncButton")->isEnabled());
  // The line must equal the state's own text and, separately, report success; equality alone would
  // also hold for an error text.
  EXPECT_EQ(scene->text("syncStatus"), h.state->sync().syncStatusTextValue());
  EXPECT_TRUE(scene->text("syncStatus").startsWith(QStringLiteral("Abgeglichen"))) << scene->text("syncStatus").toStdString();
}

TEST(SettingsPage, AdvancedRowsShowWhileTheSpeechModelIsNotReady) {
  testing::StateHarness h;
  // Kept to show further down that restarting the onboarding leaves this flag as it was.
  const bool onboarded = h.state->workspace().settings.hasCompletedOnboarding;
  h.speech->speechState = SpeechServices::SpeechStatus::missing;
  h.platform->statusChanged();
  auto scene = settingsPage(*h.state);
  EXPECT_TRUE(scene->shown("speechPackMissing"));
  // The group is visible although the disclosure is closed, as the chevron shows: it appears when
  // the disclosure is open or the speech model is not ready.
  EXPECT_TRUE(scene->shown("advancedGroup"));
  EXPECT_EQ(scene->find("advancedChevron")->property("name").toString(), QStringLiteral("chevron.right"));
  ASSERT_TRUE(scene->click("advancedDisclosure"));
  EXPECT_EQ(scene->find("advancedChevron")->property("name").toString(), QStringLiteral("chevron.down"));
  EXPECT_TRUE(scene->shown("advancedGroup"));
  // Closes the disclosure again, so that the group's visibility depends on the speech model alone
  // when that becomes ready.
  ASSERT_TRUE(scene->click("advancedDisclosure"));

  h.speech->speechState = SpeechServices::SpeechStatus::ready;
  h.platform->statusChanged();
  scene->settle(20);
  EXPECT_FALSE(scene->shown("speechPackMissing"));
  EXPECT_FALSE(scene->shown("advancedGroup"));
  // With the model ready, only the disclosure decides, and opening it brings the rows back. They
  // have to be visible for the button clicks below.
  ASSERT_TRUE(scene->click("advancedDisclosure"));
  EXPECT_TRUE(scene->shown("advancedGroup"));

  // Put to false first, so that true afterwards can only come from the button.
  h.state->navigation().setShowOnboarding(false);
  ASSERT_TRUE(scene->click("restartOnboardingButton"));
  EXPECT_TRUE(h.state->navigation().showOnboarding());
  EXPECT_EQ(h.state->workspace().settings.hasCompletedOnboarding, onboarded);
  ASSERT_TRUE(scene->click("openModelsButton"));
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::models);

  EXPECT_EQ(scene->text("reportButton"), QStringLiteral("Bericht öffnen"));
  ASSERT_TRUE(scene->click("reportButton"));
  EXPECT_TRUE(h.state->sync().showDiagnosticSheet());
  // The same sheet can also be a follow-up to a crash; opened from this button it must not present
  // itself as one.
  EXPECT_FALSE(h.state->sync().diagnosticIsCrashFollowUp());
}


}  // namespace
}  // namespace murvel
