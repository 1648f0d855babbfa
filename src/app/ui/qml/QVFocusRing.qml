import QtQuick
import Murvel 1.0

// The mark of the control that has the keyboard focus from Tab: an orange ring just
// outside its parent, in light, dark and on black alike. Put it inside the control or its
// background.
Rectangle {
    id: ring
    objectName: "focusRing"
    // The control whose focus it marks (its parent unless told otherwise).
    property Item owner: parent
    property real cornerRadius: 10
    // Shown for keyboard focus only; a click does not leave a ring behind.
    readonly property bool marked: !!owner && owner.activeFocus
                                   && (owner.visualFocus === undefined || owner.visualFocus)
    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.orange
    visible: marked
    z: 100
}
