// The rules of the settings page that turn settings and states into texts and choices:
// the hotkey caption, the retention subtitle, the microphone picker, the advanced
// disclosure and the texts adapted to the Linux desktop. Plain functions, tested as tables.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/workspace/settings_enums.h"
#include "platform/audio/input_devices.h"
#include "platform/desktop/backend_choice.h"

namespace murvel::settingstexts {

// The hotkey's title directly followed by how it is used.
std::string hotkeyCaption(HotkeyChoice choice);
std::string retentionSubtitle(AudioRetentionPolicy policy);

struct PickerEntry {
  std::string title;
  std::string value;
  bool operator==(const PickerEntry&) const = default;
};
// "Systemstandard" (the empty value), then every device by name with its uid as value.
std::vector<PickerEntry> microphoneEntries(const std::vector<audio::AudioInputDevice>& devices);
// The entry that shows `stored` (none counts as the empty value); -1 when no entry has it.
int microphoneIndex(const std::vector<PickerEntry>& entries, const std::optional<std::string>& stored);
// What choosing an entry stores: nothing for the empty value, else the value itself.
std::optional<std::string> storedDevice(const std::string& chosenValue);

// The advanced rows show while open, and always while the speech model is not ready.
bool advancedGroupVisible(bool showAdvanced, bool speechModelReady);
std::string advancedSymbol(bool showAdvanced);  // "chevron.right" / "chevron.down"

std::string problemReportSubtitle(const std::string& supportEmail);
std::string syncButtonTitle(bool isSyncing);  // "Abgleichen" / "Läuft …"
std::string hudPreviewTitle(bool hudDemoPinned);  // "Vorschau anzeigen" / "Vorschau ausblenden"
// The compositor lines, one per line, for the text field and the clipboard.
std::string compositorBindingText(const std::vector<std::string>& lines);

// Under the evdev opt-in of a Wayland session: what became of it with the hotkey's back
// end chosen now; empty while it is off.
std::string evdevHotkeyStatus(bool optedIn, desktop::HotkeyBackend hotkey);

// The proposed sync folder the user still has to confirm, as one line.
std::string proposedFolderText(const std::string& folder);

}  // namespace murvel::settingstexts
