import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import "qrc:/murvel/qml"

// A pop-up picker of at least 210 pt, wider when its longest entry needs it; -1 shows no
// entry as chosen. Drawn in the page's colours, so that it follows light and dark.
ComboBox {
    id: control
    property real minimumWidth: 210
    implicitContentWidthPolicy: ComboBox.WidestText
    implicitWidth: Math.max(minimumWidth, implicitContentWidth + leftPadding + rightPadding)
    font: Fonts.system(12.5)
    displayText: currentIndex >= 0 ? currentText : ""

    palette.button: Theme.field
    palette.buttonText: Theme.ink
    palette.text: Theme.ink
    palette.windowText: Theme.ink
    palette.window: Theme.surface
    palette.base: Theme.surface
    palette.light: Theme.fieldHover
    palette.midlight: Theme.fieldHover
    palette.mid: Theme.line
    palette.dark: Theme.ink3
    palette.highlight: Theme.fieldHover
    palette.highlightedText: Theme.ink
    palette.placeholderText: Theme.ink3

    QVFocusRing { owner: control; cornerRadius: 2 }
}
