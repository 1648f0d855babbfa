import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0

// A pop-up picker of 210 pt; -1 shows no entry as chosen.
ComboBox {
    implicitWidth: 210
    font: Fonts.system(12.5)
    displayText: currentIndex >= 0 ? currentText : ""
}
