import QtQuick
import Murvel.Views

// The page of the tab Dictionary, made anew each time the tab is selected.
Item {
    id: slot
    required property SettingsState settingsState

    DictionaryPage { anchors.fill: parent; model: DictionaryPageModel { settingsState: slot.settingsState } }
}
