import QtQuick
import QtQuick.Layouts
import Murvel 1.0
import "qrc:/murvel/qml"

// One timed transcript line: clock, speaker (the user's own in orange) and text.
RowLayout {
    id: row
    required property var segment
    spacing: 10

    QVMonoLine {
        Layout.preferredWidth: 42
        Layout.alignment: Qt.AlignTop
        caption: true
        text: row.segment.clock
        color: Theme.ink3
    }
    QVMonoLine {
        objectName: "segmentSpeaker"
        visible: row.segment.speaker !== ""
        Layout.minimumWidth: 74
        Layout.alignment: Qt.AlignTop
        caption: true
        text: row.segment.speaker
        color: row.segment.speakerIsMe ? Theme.orange : Theme.ink2
    }
    TextEdit {
        objectName: "segmentText"
        Layout.fillWidth: true
        text: row.segment.text
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Fonts.system(13.5)
        color: Theme.ink
    }
}
