import QtQuick
import QtQuick.Window
import Murvel 1.0
import Murvel.Views

// The tray panel in a frameless, always-on-top window, placed by the tray at its icon.
// Made once; the panel inside is remade each time the popup opens.
Window {
    id: popup
    objectName: "trayPopup"
    required property MurvelAppState appState
    // Set by the tray: its command that needs the application (quit).
    signal quitRequested()

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 290
    height: content.item ? content.item.implicitHeight : 100
    color: Theme.surface
    visible: false
    // A click elsewhere closes it, as a menu would.
    onActiveChanged: if (!active && visible) hideTimer.start()

    Timer {
        id: hideTimer
        interval: 150
        onTriggered: if (!popup.active) popup.visible = false
    }

    Loader {
        id: content
        anchors.fill: parent
        active: popup.visible
        sourceComponent: TrayPanel {
            model: TrayPanelModel {
                settingsState: popup.appState.settings
                hud: popup.appState.hud
                dictation: popup.appState.dictation
                readiness: popup.appState.readiness
                desktop: popup.appState.desktop
                navigation: popup.appState.navigation
                updater: popup.appState.updater
                onQuitRequested: popup.quitRequested()
            }
        }
    }
}
