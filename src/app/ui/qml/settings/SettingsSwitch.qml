import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import "qrc:/murvel/qml"

// The switch of a row, without a label, in the ink colour.
Switch {
    id: control
    padding: 0
    implicitWidth: 38
    implicitHeight: 22
    indicator: Rectangle {
        implicitWidth: 38
        implicitHeight: 22
        radius: 11
        color: control.checked ? Theme.ink : Theme.line
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 18
            height: 18
            radius: 9
            color: Theme.surface
            Behavior on x { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120 } }
        }
        QVFocusRing { owner: control; cornerRadius: 11 }
    }
    contentItem: Item {}
}
