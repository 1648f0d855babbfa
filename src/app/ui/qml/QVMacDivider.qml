import QtQuick
import Murvel 1.0

// A hairline as wide as offered, indented on the leading (left) side by `inset`.
Item {
    id: divider
    property real inset: 0

    implicitHeight: 1
    height: 1

    Rectangle {
        x: divider.inset
        width: Math.max(0, divider.width - divider.inset)
        height: 1
        color: Theme.line
    }
}
