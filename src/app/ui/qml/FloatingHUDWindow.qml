import QtQuick
import QtQuick.Window

// The HUD's window: frameless, translucent, above every window, never focused.
Window {
    id: window
    objectName: "floatingHud"
    required property var hud
    property var controller: null

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus | Qt.WindowStaysOnTopHint
    color: "transparent"
    width: 404
    height: 74
    visible: false
    title: "Murvel HUD"

    FloatingHUDView {
        anchors.fill: parent
        hud: window.hud
        controller: window.controller
    }
}
