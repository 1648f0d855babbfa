import QtQuick
import QtQuick.Controls
import Murvel 1.0
import "qrc:/murvel/qml"

// The confirmation of a delete, shown while `deletion` (a PendingDeletion) holds a mark:
// "Löschen" runs the page's delete, "Abbrechen" and every other way out drop the mark.
Dialog {
    id: dialog
    property var deletion: null

    objectName: "deleteDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 360
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (deletion && deletion.active) deletion.cancel()

    Connections {
        target: dialog.deletion
        function onChanged() {
            if (dialog.deletion.active) dialog.open()
            else dialog.close()
        }
    }

    background: Rectangle { radius: 12; color: Theme.surface; border.color: Theme.line }
    header: null
    footer: null

    contentItem: Column {
        spacing: 10

        Text {
            objectName: "deleteDialogTitle"
            width: parent.width
            text: dialog.deletion ? dialog.deletion.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.system(14, Font.DemiBold)
            color: Theme.ink
        }
        Text {
            objectName: "deleteDialogMessage"
            width: parent.width
            text: dialog.deletion ? dialog.deletion.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.system(13)
            color: Theme.ink2
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            topPadding: 6

            QVMacButton {
                objectName: "deleteCancel"
                text: qsTr("Abbrechen")
                kind: "quiet"
                compact: true
                onClicked: dialog.deletion.cancel()
            }
            QVMacButton {
                objectName: "deleteConfirm"
                text: qsTr("Löschen")
                kind: "danger"
                compact: true
                onClicked: dialog.deletion.confirm()
            }
        }
    }
}
