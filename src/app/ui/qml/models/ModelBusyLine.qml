import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0

// "Lädt …" beside a small spinning indicator.
Row {
    property real fontSize: 12
    spacing: 6
    BusyIndicator {
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 14
        implicitHeight: 14
        running: visible
    }
    Text {
        objectName: "busyText"
        anchors.verticalCenter: parent.verticalCenter
        text: "Lädt …"
        font: Fonts.system(parent.fontSize)
        color: Theme.ink3
    }
}
