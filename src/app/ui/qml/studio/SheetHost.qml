import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Murvel 1.0

// A sheet over the window: modal, centred, its content made anew each time it opens.
// `shown` follows the state's flag; closing by Escape or a click outside calls
// `dismissed`, which clears that flag.
Popup {
    id: host
    property bool shown: false
    property Component content
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()

    background: Rectangle {
        color: Theme.surface
        radius: 12
        border.color: Theme.line
        border.width: 1
    }
    contentItem: Loader {
        // The sheet takes the keys while it is open (Return for its default button).
        focus: true
        active: host.shown
        sourceComponent: host.content
    }
}
