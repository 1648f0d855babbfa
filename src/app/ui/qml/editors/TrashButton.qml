import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import "qrc:/murvel/qml"

// The delete button of an editor row: it only marks the item; a dialog decides.
AbstractButton {
    id: button
    QVFocusRing { cornerRadius: 6 }
    property string toolTip
    property string accessibleName
    property real symbolSize: 12.5

    implicitWidth: 28
    implicitHeight: 28
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.name: accessibleName
    ToolTip.visible: hovered && toolTip !== ""
    ToolTip.text: toolTip
    ToolTip.delay: 600

    contentItem: Item {
        SymbolImage {
            anchors.centerIn: parent
            name: "trash"
            size: button.symbolSize
            color: Theme.ink3
        }
    }
    background: Item {}
}
