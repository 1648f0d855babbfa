import QtQuick
import Murvel.Views

// The page of the tab Settings, made anew each time the tab is selected.
Item {
    id: slot
    required property MurvelAppState appState

    SettingsPage { anchors.fill: parent; model: SettingsPageModel { appState: slot.appState } }
}
