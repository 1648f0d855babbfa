import QtQuick
import Murvel 1.0

// A step's title over its subtitle.
Column {
    property string title
    property string subtitle
    property real subtitleSize: 14.5
    spacing: 8
    width: parent ? parent.width : 400
    Text {
        objectName: "stepTitle"
        text: parent.title
        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 32, -0.5)
        color: Theme.ink
    }
    Text {
        objectName: "stepSubtitle"
        width: parent.width
        wrapMode: Text.WordWrap
        text: parent.subtitle
        font: Fonts.system(parent.subtitleSize)
        color: Theme.ink2
    }
}
