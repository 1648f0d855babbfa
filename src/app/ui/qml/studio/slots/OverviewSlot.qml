import QtQuick
import Murvel.Views

// The page of the tab Overview, made anew each time the tab is selected.
Item {
    id: slot
    required property MurvelAppState appState
    // Hides the permissions notice in the screenshot mode.
    property bool suppressPermissionsBanner: false

    HistoryPage {
        anchors.fill: parent
        model: HistoryPageModel {
            appState: slot.appState
            suppressPermissionsBanner: slot.suppressPermissionsBanner
        }
    }
}
