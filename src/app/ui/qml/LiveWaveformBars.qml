import QtQuick
import Murvel 1.0

// The HUD's live level: one capsule per value (0...1), accent above the activity
// threshold, idle grey below it.
Row {
    id: root
    property var bars: []

    spacing: 3
    height: 16

    Repeater {
        model: root.bars ? root.bars.length : 0
        Rectangle {
            required property int index
            readonly property var bar: Design.waveformBar(root.bars[index])
            anchors.verticalCenter: parent.verticalCenter
            width: 2.5
            height: bar.height
            radius: 1.25
            color: bar.active ? Theme.orange : Theme.onBlack.levelIdle
            Behavior on height { NumberAnimation { duration: 60; easing.type: Easing.Linear } }
            Behavior on color { ColorAnimation { duration: 60; easing.type: Easing.Linear } }
        }
    }
}
