/*
 * Turns settings values and states into the German texts of the settings page, and maps the stored
 * microphone to a picker row and back. Each function works from its arguments alone and keeps no
 * state. The three microphone functions belong together: one builds the entries, one finds the
 * stored device among them, one turns the chosen value back into what is stored. They share one
 * rule: the empty string in the picker equals an absent optional in storage.
 */
#include "app/ui/settings/settings_texts.h"

namespace murvel::settingstexts {

std::string hotkeyCaption(HotkeyChoice choice) {
  std::string caption(title(choice));
  // Only optionSpace gets the press-once text; every other choice falls to the hold text,
  // including one added later. The suffix brings its own colon because it is appended straight to
  // the title.
  caption += choice == HotkeyChoice::optionSpace ? ": einmal drücken zum Starten und Stoppen."
                                                 : ": gedrückt halten zum Sprechen, zweimal tippen für Freihand.";
  return caption;
}

std::string retentionSubtitle(AudioRetentionPolicy policy) {
  if (policy == AudioRetentionPolicy::never)
    return "Standard: Audio liegt nur im Arbeitsspeicher und wird sofort nach dem Text gelöscht.";
  return "Nur lokal auf diesem Rechner gespeichert – ermöglicht erneutes Transkribieren im Verlauf.";
}

std::vector<PickerEntry> microphoneEntries(const std::vector<audio::AudioInputDevice>& devices) {
  // The default entry goes in first, so it has index 0 and the picker has a row even when no
  // device is found.
  std::vector<PickerEntry> entries{{"Systemstandard", ""}};
  for (const auto& d : devices) entries.push_back({d.name, d.uid});
  return entries;
}

int microphoneIndex(const std::vector<PickerEntry>& entries, const std::optional<std::string>& stored) {
  // With nothing stored the search value is "", which matches the default entry at index 0. A
  // stored uid whose device is not in the list matches no entry and ends in -1.
  const std::string value = stored.value_or("");
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].value == value) return static_cast<int>(i);
  return -1;
}

std::optional<std::string> storedDevice(const std::string& chosenValue) {
  if (chosenValue.empty()) return std::nullopt;
  return chosenValue;
}

bool advancedGroupVisible(bool showAdvanced, bool speechModelReady) { return showAdvanced || !speechModelReady; }

std::string advancedSymbol(bool showAdvanced) { return showAdvanced ? "chevron.down" : "chevron.right"; }

std::string problemReportSubtitle(const std::string& supportEmail) {
  return "Öffnet einen technischen Diagnose-Bericht an " + supportEmail + " – ohne Diktate oder Audio.";
}

std::string syncButtonTitle(bool isSyncing) { return isSyncing ? "Läuft …" : "Abgleichen"; }

std::string hudPreviewTitle(bool hudDemoPinned) { return hudDemoPinned ? "Vorschau ausblenden" : "Vorschau anzeigen"; }

std::string compositorBindingText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    // The break goes before each later line, not after it, so "a" and "b" become "a\nb" with no
    // trailing newline.
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

std::string evdevHotkeyStatus(bool optedIn, desktop::HotkeyBackend hotkey) {
  // Tested before the back end, so even an active evdev back end yields no text without the
  // opt-in.
  if (!optedIn) return "";
  switch (hotkey) {
    case desktop::HotkeyBackend::evdev: return "Aktiv: Murvel liest das Tastenkürzel direkt von der Tastatur.";
    case desktop::HotkeyBackend::globalShortcutsPortal:
      return "Nicht nötig: Dein Desktop meldet das Tastenkürzel selbst an Murvel.";
    default:
      // Opted in and still another back end: no keyboard could be read.
      return "Murvel kann noch keine Tastatur lesen. Tritt der Gruppe „input“ bei (sudo usermod -aG input $USER), "
             "dann melde dich ab und wieder an.";
  }
}

std::string proposedFolderText(const std::string& folder) { return "Gefundener Sync-Ordner: " + folder; }

}  // namespace murvel::settingstexts
