import QtQuick
import QtQuick.Layouts
import Murvel 1.0

// A failure message on a light red field.
Rectangle {
    id: notice
    property string text

    radius: 10
    color: Theme.redFill
    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 22

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 11
        anchors.bottomMargin: 11
        spacing: 10

        SymbolImage {
            Layout.alignment: Qt.AlignVCenter
            name: "exclamationmark.triangle"
            size: 13.5
            weight: 600
            color: Theme.red
        }
        Text {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: notice.text
            font: Fonts.system(13)
            color: Theme.red
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
