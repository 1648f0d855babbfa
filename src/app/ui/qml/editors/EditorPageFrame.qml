import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0

// The frame of the editor pages: a scrolling column at most 740 wide, centred, with the
// page title and its one-line subtitle on top and 26 between the parts. `trailing` sits
// at the right of the title (the modes page's "+ Neues Profil").
ScrollView {
    id: frame
    property string title
    property string subtitle
    property Item trailing: null
    default property alias content: column.data

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    Item {
        width: frame.availableWidth
        implicitHeight: column.implicitHeight + 44 + 56

        Column {
            id: column
            y: 44
            width: Math.min(740, Math.max(0, parent.width - 96))
            x: (parent.width - width) / 2
            spacing: 26

            Item {
                width: column.width
                implicitHeight: Math.max(heading.implicitHeight, frame.trailing ? frame.trailing.implicitHeight : 0)

                Column {
                    id: heading
                    width: parent.width - (frame.trailing ? frame.trailing.width + 16 : 0)
                    spacing: 6

                    Text {
                        objectName: "pageTitle"
                        width: parent.width
                        text: frame.title
                        textFormat: Text.PlainText
                        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 32, -0.5)
                        color: Theme.ink
                    }
                    Text {
                        objectName: "pageSubtitle"
                        width: parent.width
                        text: frame.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Fonts.system(13.5)
                        color: Theme.ink2
                    }
                }

                Item {
                    id: trailingSlot
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: 6
                    width: frame.trailing ? frame.trailing.implicitWidth : 0
                    height: frame.trailing ? frame.trailing.implicitHeight : 0
                    Component.onCompleted: if (frame.trailing) frame.trailing.parent = trailingSlot
                }
            }
        }
    }
}
