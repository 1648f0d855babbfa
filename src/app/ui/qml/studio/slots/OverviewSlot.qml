import QtQuick
import Murvel.Views

// The page of the tab Overview, made anew each time the tab is selected.
Item {
    id: slot
    required property SettingsState settingsState
    required property DictationState dictation
    required property HudState hud
    required property ReadinessState readiness
    required property DesktopActions desktop
    // Hides the permissions notice in the screenshot mode.
    property bool suppressPermissionsBanner: false

    HistoryPage {
        anchors.fill: parent
        model: HistoryPageModel {
            settingsState: slot.settingsState
            dictation: slot.dictation
            hud: slot.hud
            readiness: slot.readiness
            desktop: slot.desktop
            suppressPermissionsBanner: slot.suppressPermissionsBanner
        }
    }
}
