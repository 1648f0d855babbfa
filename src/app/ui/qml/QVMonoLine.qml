import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0

// A monospaced line in upper case; the caption style is smaller and lighter. Where the
// line is too long for its room it ends in "…" and hovering shows the whole of it.
Item {
    id: line
    property string text
    property bool caption: false
    property color color: Theme.ink3
    property alias elide: label.elide
    property alias horizontalAlignment: label.horizontalAlignment

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    HoverHandler { id: hover; enabled: label.truncated }
    ToolTip.visible: hover.hovered && label.truncated
    ToolTip.text: label.truncated ? line.text : ""
    ToolTip.delay: 600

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
