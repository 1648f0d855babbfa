import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Murvel 1.0
import "qrc:/murvel/qml"

// "Exportieren ▾": one entry per export format, then the save dialog. `suggestion(format)`
// gives the proposed file; `write(format, url)` writes it (a failure is the page's notice).
QVMacButton {
    id: button
    property var suggestion: function(format) { return "" }
    property var write: function(format, url) { return false }
    property int pendingFormat: -1
    required property var formats

    text: qsTr("Exportieren ▾")
    compact: true
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "exportMenu"
        y: button.height
        Repeater {
            model: button.formats
            delegate: MenuItem {
                required property string modelData
                required property int index
                objectName: "exportFormat" + index
                text: modelData
                onTriggered: {
                    button.pendingFormat = index
                    dialog.selectedFile = button.suggestion(index)
                    dialog.open()
                }
            }
        }
    }

    FileDialog {
        id: dialog
        objectName: "exportDialog"
        fileMode: FileDialog.SaveFile
        onAccepted: button.write(button.pendingFormat, selectedFile)
    }
}
