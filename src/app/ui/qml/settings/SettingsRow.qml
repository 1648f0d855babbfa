import QtQuick
import QtQuick.Layouts
import Murvel 1.0

// One row: the title over its subtitle on the left, the control on the right.
Item {
    id: row
    property string title
    property string subtitle
    default property alias control: controlSlot.data
    // Items below the title and subtitle (a status line, a plain button).
    property alias leading: titleColumn.data

    width: parent ? parent.width : 400
    implicitHeight: Math.max(titleColumn.implicitHeight, controlSlot.implicitHeight) + 26

    Column {
        id: titleColumn
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: controlSlot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            visible: text.length > 0
            font: Fonts.system(13.5, 500)
            color: Theme.ink
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "rowSubtitle"
            width: parent.width
            text: row.subtitle
            visible: text.length > 0
            font: Fonts.system(12)
            color: Theme.ink2
            wrapMode: Text.WordWrap
        }
    }
    // A row of its own, so that a hidden control takes no room.
    Row {
        id: controlSlot
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
