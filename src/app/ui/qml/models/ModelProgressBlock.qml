import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import "qrc:/murvel/qml"

// A download's progress: a 100 pt bar over the whole percentage.
Column {
    property real value
    property string text
    spacing: 4
    ProgressBar {
        objectName: "progressBar"
        anchors.right: parent.right
        width: 100
        from: 0
        to: 1
        value: parent.value
        background: Rectangle { implicitHeight: 4; radius: 2; color: Theme.line }
        contentItem: Item {
            implicitHeight: 4
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, value))
                height: parent.height
                radius: 2
                color: Theme.ink
            }
        }
    }
    QVMonoLine {
        objectName: "progressText"
        anchors.right: parent.right
        caption: true
        text: parent.text
        color: Theme.ink3
    }
}
