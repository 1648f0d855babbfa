import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0

// The frame of the settings and speech-quality pages: a scroll view around one column of
// at most 740 pt, centred in the page area, with the page title and subtitle on top.
ScrollView {
    id: frame
    property string title
    property string subtitle
    default property alias content: column.data

    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle { color: Theme.surface }

    Item {
        width: frame.availableWidth
        implicitHeight: column.implicitHeight + 44 + 56

        Column {
            id: column
            y: 44
            width: Math.min(740, Math.max(0, parent.width - 96))
            x: (parent.width - width) / 2
            spacing: 26

            Column {
                width: parent.width
                spacing: 6
                Text {
                    objectName: "pageTitle"
                    text: frame.title
                    font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 32, -0.5)
                    color: Theme.ink
                }
                Text {
                    objectName: "pageSubtitle"
                    width: parent.width
                    text: frame.subtitle
                    font: Fonts.system(13.5)
                    color: Theme.ink2
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
