import QtQuick
import QtQuick.Layouts
import Murvel 1.0

// One row of the permission and model steps: title over detail, the status at the end.
Item {
    id: row
    property string title
    property string detail
    default property alias status: statusSlot.data

    width: parent ? parent.width : 400
    implicitHeight: Math.max(texts.implicitHeight, statusSlot.implicitHeight) + 32

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: statusSlot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            font: Fonts.system(14.5, Font.DemiBold)
            color: Theme.ink
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "rowDetail"
            width: parent.width
            text: row.detail
            font: Fonts.system(12.5)
            color: Theme.ink2
            wrapMode: Text.WordWrap
        }
    }
    Row {
        id: statusSlot
        spacing: 10
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
    }
}
