/*
 * Pins the German wording of the settings page, and the small choices behind it, by calling free
 * functions with plain values and comparing what they return. No window or app state is built, so
 * each test stands alone and a failure points at one rule or one string. Where several inputs lead
 * to different texts, a table lists them and one loop checks it. The microphone test also carries
 * a result on: the entries built from a device list are what the index lookup then searches.
 */
#include "app/ui/settings/settings_texts.h"

#include <gtest/gtest.h>

namespace murvel::settingstexts {
namespace {

// The enum names and the captions differ: fnKey must read as the right Strg key and rightCommand
// as the right Super key. optionSpace is the one chord, pressed once to start and once to stop,
// while the other three are held or tapped twice.
TEST(SettingsTexts, HotkeyCaptionFollowsTheChoice) {
  struct Case {
    HotkeyChoice choice;
    const char* caption;
  } cases[] = {
      {HotkeyChoice::rightOption, "Rechte Alt-Taste: gedrückt halten zum Sprechen, zweimal tippen für Freihand."},
      {HotkeyChoice::fnKey, "Rechte Strg-Taste: gedrückt halten zum Sprechen, zweimal tippen für Freihand."},
      {HotkeyChoice::rightCommand, "Rechte Super-Taste: gedrückt halten zum Sprechen, zweimal tippen für Freihand."},
      {HotkeyChoice::optionSpace, "Strg + Alt + Leertaste: einmal drücken zum Starten und Stoppen."},
  };
  for (const auto& c : cases) EXPECT_EQ(hotkeyCaption(c.choice), c.caption);
}

TEST(SettingsTexts, CompositorBindingTextIsOneLinePerBinding) {
  // Newlines stand between bindings and never after the last one, so no bindings give an empty
  // string and a single one comes back unchanged.
  EXPECT_EQ(compositorBindingText({}), "");
  EXPECT_EQ(compositorBindingText({"a"}), "a");
  EXPECT_EQ(compositorBindingText({"bindcode 108 exec x", "bindcode --release 108 exec y"}),
            "bindcode 108 exec x\nbindcode --release 108 exec y");
}

TEST(SettingsTexts, EvdevHotkeyStatusSaysWhatTheOptInBecame) {
  using H = desktop::HotkeyBackend;
  const std::string active = "Aktiv: Murvel liest das Tastenkürzel direkt von der Tastatur.";
  const std::string notNeeded = "Nicht nötig: Dein Desktop meldet das Tastenkürzel selbst an Murvel.";
  const std::string noKeyboard =
      "Murvel kann noch keine Tastatur lesen. Tritt der Gruppe „input“ bei (sudo usermod -aG input $USER), dann "
      "melde dich ab und wieder an.";
  // Opted out, the status stays empty even when evdev is the backend in use. Opted in, the backend
  // decides: evdev is active, the portal makes it unnecessary, and the remaining three ask for
  // membership of the group.
  struct Case {
    bool optedIn;
    H hotkey;
    std::string expect;
  } cases[] = {
      {false, H::evdev, ""},
      {false, H::none, ""},
      {false, H::compositorBindings, ""},
      {true, H::evdev, active},
      {true, H::globalShortcutsPortal, notNeeded},
      {true, H::none, noKeyboard},
      {true, H::gnomeCustomShortcut, noKeyboard},
      {true, H::compositorBindings, noKeyboard},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the streamed flag and backend name tell which one failed.
    EXPECT_EQ(evdevHotkeyStatus(c.optedIn, c.hotkey), c.expect) << c.optedIn << " " << desktop::backendName(c.hotkey);
  }
}

TEST(SettingsTexts, RetentionSubtitle) {
  const std::string never = "Standard: Audio liegt nur im Arbeitsspeicher und wird sofort nach dem Text gelöscht.";
  const std::string kept = "Nur lokal auf diesem Rechner gespeichert – ermöglicht erneutes Transkribieren im Verlauf.";
  EXPECT_EQ(retentionSubtitle(AudioRetentionPolicy::never), never);
  EXPECT_EQ(retentionSubtitle(AudioRetentionPolicy::days7), kept);
  // Both periods share one subtitle; the number of days is not part of it.
  EXPECT_EQ(retentionSubtitle(AudioRetentionPolicy::days30), kept);
}

TEST(SettingsTexts, MicrophonePicker) {
  const std::vector<audio::AudioInputDevice> devices = {{3, "alsa_input.usb-mic", "USB-Mikrofon"},
                                                        {7, "alsa_input.pci", "Eingebautes Mikrofon"}};
  const auto entries = microphoneEntries(devices);
  // The system default is put in front with an empty device name, which moves each device down by
  // one: "alsa_input.pci" is second in the list and sits at index 2. The numeric ids 3 and 7 do
  // not appear in the entries.
  EXPECT_EQ(entries, (std::vector<PickerEntry>{{"Systemstandard", ""},
                                               {"USB-Mikrofon", "alsa_input.usb-mic"},
                                               {"Eingebautes Mikrofon", "alsa_input.pci"}}));
  EXPECT_EQ(microphoneEntries({}), (std::vector<PickerEntry>{{"Systemstandard", ""}}));
  struct Case {
    std::optional<std::string> stored;
    int index;
  } cases[] = {
      {std::nullopt, 0}, {std::string(""), 0}, {std::string("alsa_input.pci"), 2}, {std::string("unplugged"), -1},
  };
  // Nothing stored and an empty name both select the default at 0. A stored device that is no
  // longer listed gives -1 instead of passing for the default.
  for (const auto& c : cases) EXPECT_EQ(microphoneIndex(entries, c.stored), c.index) << c.stored.value_or("<none>");
  // The way back from the picker: the default entry's empty name is stored as no device at all.
  EXPECT_EQ(storedDevice(""), std::nullopt);
  EXPECT_EQ(storedDevice("alsa_input.pci"), "alsa_input.pci");
}

TEST(SettingsTexts, AdvancedDisclosureAndButtons) {
  // The group is hidden in one case, closed and ready. When not ready it shows even if the user
  // left it closed.
  struct Case {
    bool open;
    bool ready;
    bool visible;
  } cases[] = {{false, true, false}, {true, true, true}, {false, false, true}, {true, false, true}};
  for (const auto& c : cases) EXPECT_EQ(advancedGroupVisible(c.open, c.ready), c.visible) << c.open << c.ready;
  EXPECT_EQ(advancedSymbol(false), "chevron.right");
  EXPECT_EQ(advancedSymbol(true), "chevron.down");
  EXPECT_EQ(syncButtonTitle(false), "Abgleichen");
  EXPECT_EQ(syncButtonTitle(true), "Läuft …");
  EXPECT_EQ(hudPreviewTitle(false), "Vorschau anzeigen");
  EXPECT_EQ(hudPreviewTitle(true), "Vorschau ausblenden");
  EXPECT_EQ(problemReportSubtitle("support@murvel.app"),
            "Öffnet einen technischen Diagnose-Bericht an support@murvel.app – ohne Diktate oder Audio.");
}

}  // namespace
}  // namespace murvel::settingstexts
