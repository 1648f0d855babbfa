import QtQuick
import Murvel 1.0

// A monospaced line in upper case; the caption style is smaller and lighter.
Item {
    id: line
    property string text
    property bool caption: false
    property color color: Theme.ink3
    property alias elide: label.elide

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        width: line.width > 0 ? line.width : implicitWidth
        text: line.text.toUpperCase()
        color: line.color
        font: line.caption ? Fonts.face("JetBrainsMono-Regular", 11, 0.3)
                           : Fonts.face("JetBrainsMonoRoman-Medium", 11.5, 0.5)
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
