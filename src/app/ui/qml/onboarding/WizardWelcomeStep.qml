import QtQuick
import Murvel 1.0
import "qrc:/murvel/qml"

// A still picture of a dictation under way, on black: nothing here moves.
Column {
    id: welcome
    objectName: "welcomeStep"
    spacing: 18

    readonly property var barHeights: [3, 3, 7, 15, 22, 11, 28, 34, 18, 9, 25, 31, 14, 21, 36, 26, 12, 19, 29, 16,
                                       8, 13, 6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3]

    Text {
        objectName: "welcomeCaption"
        text: "→ AUF DEM RECHNER · AUF DEM GERÄT"
        font: Fonts.face("JetBrainsMono-Regular", 11, 0.5)
        color: Theme.onBlack.ink2
    }
    Text {
        objectName: "welcomeHeadline"
        text: "Sag’s einfach."
        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 52, -1)
        color: Theme.onBlack.ink
    }
    Text {
        objectName: "welcomeSample"
        width: welcome.width
        wrapMode: Text.WordWrap
        // Rich text: the cursor has a face and size of its own, which styled text cannot say.
        textFormat: Text.RichText
        lineHeightMode: Text.FixedHeight
        lineHeight: sampleFont.pixelSize * 1.25 + 5
        readonly property font sampleFont: Fonts.face("BricolageGrotesque-96ptExtraBold_Medium", 22)
        // The cursor " ▍" in the system font, 19 bold.
        readonly property real cursorSize: 19
        readonly property font cursorFont: Fonts.system(cursorSize, Font.Bold)
        font: sampleFont
        color: Theme.onBlack.ink
        text: "Ich komme am Dienstag gegen zehn vorbei und bringe die "
              + "<span style=\"color:" + Theme.onBlack.ink3 + "\">Unterlagen mit</span>"
              + "<span style=\"color:" + Theme.orange + "; font-family:'" + cursorFont.family
              + "'; font-size:" + cursorSize + "px; font-weight:700\"> ▍</span>"
    }
    Row {
        objectName: "levelStrip"
        height: 38
        spacing: 5
        Repeater {
            model: welcome.barHeights
            Rectangle {
                required property int modelData
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: modelData
                radius: 1.5
                color: modelData > 4 ? Theme.orange : Theme.onBlack.levelIdle
            }
        }
    }
    Text {
        objectName: "welcomeDescription"
        width: Math.min(540, welcome.width)
        wrapMode: Text.WordWrap
        text: "Du sprichst in jeder App auf deinem Rechner, Murvel schreibt. Spracherkennung und Textglättung laufen direkt auf deinem Gerät. Tonaufnahmen speichert Murvel nie."
        font: Fonts.system(14.5)
        color: Theme.onBlack.ink2
        lineHeightMode: Text.FixedHeight
        lineHeight: 14.5 * 1.3 + 3.5
    }
}
