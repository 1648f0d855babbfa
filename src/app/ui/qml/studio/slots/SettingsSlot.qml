import QtQuick
import Murvel.Views

// The page of the tab Settings, made anew each time the tab is selected.
Item {
    id: slot
    required property SettingsState settingsState
    required property ReadinessState readiness
    required property SyncState sync
    required property HudState hud
    required property DesktopActions desktop
    property NavigationState navigation: null
    property Updater updater: null

    SettingsPage {
        anchors.fill: parent
        model: SettingsPageModel {
            settingsState: slot.settingsState
            readiness: slot.readiness
            sync: slot.sync
            hud: slot.hud
            desktop: slot.desktop
            navigation: slot.navigation
            updater: slot.updater
        }
    }
}
