import QtQuick
import Murvel 1.0
import "qrc:/murvel/qml"

// What an editor page shows instead of an empty list: an example, a line and a hint.
QVMacGroup {
    id: note
    property string example
    property string heading
    property string hint

    objectName: "emptyList"
    width: parent ? parent.width : implicitWidth

    Item {
        width: note.width
        implicitHeight: lines.implicitHeight + 32

        Column {
            id: lines
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 6

            QVMonoLine { text: note.example; caption: true; color: Theme.ink3 }
            Text {
                width: parent.width
                text: note.heading
                textFormat: Text.PlainText
                font: Fonts.system(14, Font.DemiBold)
                color: Theme.ink
            }
            Text {
                width: parent.width
                text: note.hint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Fonts.system(13)
                color: Theme.ink2
            }
        }
    }
}
