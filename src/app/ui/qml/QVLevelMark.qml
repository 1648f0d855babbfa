import QtQuick
import Murvel 1.0

// The round recording mark: five accent bars on an ink circle, live from `levels` while
// recording, else at rest. It redraws with the levels it is given; no animation of its own.
Item {
    id: mark
    property real diameter: 72
    property bool recording: false
    property var levels: null

    readonly property var geometry: Design.levelMark(diameter, recording, levels)

    width: diameter
    height: diameter
    implicitWidth: diameter
    implicitHeight: diameter

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.ink
    }

    Row {
        anchors.centerIn: parent
        spacing: mark.geometry.barWidth
        Repeater {
            model: 5
            Rectangle {
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                width: mark.geometry.barWidth
                height: mark.geometry.barHeights[index]
                radius: Math.min(width, height) / 2
                color: Theme.orange
            }
        }
    }
}
