import QtQuick
import Murvel 1.0
import "qrc:/murvel/qml"

// A row of an editor list inside its group: a divider inset 16 above every row but the
// first, then the row's content as wide as the group.
Column {
    id: row
    property bool dividerAbove: false
    default property alias content: body.data

    width: parent ? parent.width : implicitWidth

    QVMacDivider {
        objectName: "rowDivider"
        visible: row.dividerAbove
        width: row.width
        inset: 16
    }
    Item {
        id: body
        width: row.width
        implicitHeight: childrenRect.height
        height: implicitHeight
    }
}
