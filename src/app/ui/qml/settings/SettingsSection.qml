import QtQuick
import "qrc:/murvel/qml"

// A section of a settings-style page: its title (or a heading row), then one group whose
// rows the section lists; dividers go between rows only.
Column {
    id: section
    property string title
    property alias heading: headingSlot.data
    default property alias rows: group.content
    width: parent ? parent.width : implicitWidth
    spacing: 8

    Item {
        width: parent.width
        implicitHeight: Math.max(titleText.implicitHeight, headingSlot.childrenRect.height)
        height: implicitHeight
        QVMacSectionTitle { id: titleText; text: section.title; anchors.verticalCenter: parent.verticalCenter }
        Item {
            id: headingSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    QVMacGroup {
        id: group
        width: parent.width
    }
}
