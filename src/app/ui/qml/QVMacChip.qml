import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import "qrc:/murvel/qml"

// A selectable choice in a row (hotkey, HUD position, retention, filters); a click
// emits `clicked`. The title is shown in upper case.
AbstractButton {
    id: control
    QVFocusRing { cornerRadius: control.height / 2 }
    property string title
    property bool selected: false
    property bool onField: false

    text: title
    font: Fonts.face("JetBrainsMonoRoman-Medium", 11, 0.5)
    leftPadding: 13
    rightPadding: 13
    topPadding: 7
    bottomPadding: 7
    hoverEnabled: false
    focusPolicy: Qt.TabFocus

    contentItem: Text {
        text: control.title.toUpperCase()
        font: control.font
        color: control.selected ? Theme.surface : Theme.ink
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: height / 2
        color: control.selected ? Theme.ink : control.onField ? Theme.chipOnField : Theme.field
    }
}
