import QtQuick
import Murvel.Views

// The page of the tab Snippets, made anew each time the tab is selected.
Item {
    id: slot
    required property SettingsState settingsState

    SnippetsPage { anchors.fill: parent; model: SnippetsPageModel { settingsState: slot.settingsState } }
}
