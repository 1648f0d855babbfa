import QtQuick
import Murvel.Views

// The page of the tab Modes, made anew each time the tab is selected.
Item {
    id: slot
    required property SettingsState settingsState

    ModesPage { anchors.fill: parent; model: ModesPageModel { settingsState: slot.settingsState } }
}
