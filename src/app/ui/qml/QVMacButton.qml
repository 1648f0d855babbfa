import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0

// The application's button: kind "primary", "secondary", "quiet", "danger",
// "onBlackPrimary" or "onBlackSecondary"; `onField` matters for "secondary" only.
// An optional `symbol` is shown before the text in the same colour; while `busy`, a small
// spinner stands 5 before the text instead.
Button {
    id: control
    property string kind: "primary"
    property bool compact: false
    property bool onField: false
    property string symbol: ""
    property bool busy: false
    // The spinner's object name, for the tests.
    property string busyName: ""

    readonly property color textColor: {
        switch (kind) {
        case "primary": return Theme.surface
        case "danger": return Theme.red
        case "onBlackPrimary": return Theme.onBlack.background
        case "onBlackSecondary": return Theme.onBlack.ink
        default: return Theme.ink   // secondary, quiet
        }
    }
    readonly property color fillColor: {
        switch (kind) {
        case "primary": return Theme.ink
        case "secondary": return onField ? Theme.chipOnField : Theme.field
        case "onBlackPrimary": return Theme.onBlack.ink
        case "onBlackSecondary": return Theme.onBlack.control
        default: return "transparent"   // quiet, danger
        }
    }

    font: Fonts.system(compact ? 12.5 : 13.5, 600)
    leftPadding: compact ? 13 : 18
    rightPadding: compact ? 13 : 18
    topPadding: compact ? 7 : 10
    bottomPadding: compact ? 7 : 10
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    spacing: 6
    hoverEnabled: false
    focusPolicy: Qt.TabFocus

    scale: down ? 0.97 : 1
    opacity: down ? 0.85 : 1
    Behavior on scale { NumberAnimation { duration: 110; easing.type: Easing.OutQuad } }
    Behavior on opacity { NumberAnimation { duration: 110; easing.type: Easing.OutQuad } }

    contentItem: Row {
        spacing: control.busy ? 5 : control.symbol === "" ? 0 : control.spacing
        BusyIndicator {
            objectName: control.busyName
            visible: control.busy
            running: visible
            width: visible ? 12 : 0
            height: 12
            padding: 0
            anchors.verticalCenter: parent.verticalCenter
        }
        SymbolImage {
            visible: control.symbol !== "" && !control.busy
            width: visible ? size : 0
            anchors.verticalCenter: parent.verticalCenter
            name: control.symbol
            size: control.font.pixelSize > 0 ? control.font.pixelSize : (control.compact ? 12.5 : 13.5)
            weight: 600
            color: control.textColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.textColor
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        radius: 10
        color: control.fillColor
        QVFocusRing { owner: control }
    }
}
