import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Murvel 1.0
import "qrc:/murvel/qml"

// "Exportieren ▾": one entry per export format, then the save dialog. `itemId` names the
// meeting or result shown; it is taken when the menu opens, so that what the dialog writes
// is the item the user chose even when the selection moves on meanwhile.
// `suggestion(id, format)` gives the proposed file; `write(id, format, url)` writes it (a
// failure is the page's notice).
QVMacButton {
    id: button
    property string itemId
    property var suggestion: function(id, format) { return "" }
    property var write: function(id, format, url) { return false }
    property string pendingId
    property int pendingFormat: -1
    required property var formats

    text: qsTr("Exportieren ▾")
    compact: true
    onClicked: {
        button.pendingId = button.itemId
        menu.open()
    }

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
                    dialog.selectedFile = button.suggestion(button.pendingId, index)
                    dialog.open()
                }
            }
        }
    }

    FileDialog {
        id: dialog
        objectName: "exportDialog"
        fileMode: FileDialog.SaveFile
        onAccepted: button.write(button.pendingId, button.pendingFormat, selectedFile)
    }
}
