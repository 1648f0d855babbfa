import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The dictionary page: spoken → written forms that every dictation writes this way.
EditorPageFrame {
    id: page
    required property DictionaryPageModel model

    objectName: "dictionaryPage"
    title: qsTr("Wörterbuch")
    subtitle: qsTr("Eigennamen, Firmen und Fachbegriffe – Murvel schreibt sie immer exakt richtig.")

    QVMacGroup {
        width: parent.width

        Row {
            id: addRow
            x: 14
            width: parent.width - 28
            topPadding: 14
            bottomPadding: 14
            spacing: 10

            EditorField {
                objectName: "spokenField"
                width: (addRow.width - arrow.width - addButton.width - 30) / 2
                anchors.verticalCenter: parent.verticalCenter
                placeholder: qsTr("Gesprochen (optional)")
                text: page.model.spoken
                onEdited: text => page.model.spoken = text
            }
            SymbolImage {
                id: arrow
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.right"
                size: 11
                color: Theme.ink3
            }
            EditorField {
                objectName: "writtenField"
                width: (addRow.width - arrow.width - addButton.width - 30) / 2
                anchors.verticalCenter: parent.verticalCenter
                placeholder: qsTr("Richtige Schreibweise")
                text: page.model.written
                onEdited: text => page.model.written = text
            }
            QVMacButton {
                id: addButton
                objectName: "addEntry"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Hinzufügen")
                kind: "primary"
                compact: true
                enabled: page.model.canAdd
                onClicked: page.model.add()
            }
        }
    }

    EmptyListNote {
        visible: page.model.isEmpty
        example: "BEISPIEL · MURVELL → MURVEL"
        heading: qsTr("Noch keine eigenen Wörter.")
        hint: qsTr("Trage oben Namen, Firmen oder Fachbegriffe ein – Murvel korrigiert sie beim Diktieren automatisch.")
    }

    QVMacGroup {
        objectName: "entryList"
        visible: !page.model.isEmpty
        width: parent.width

        Repeater {
            model: page.model.entries

            EditorListRow {
                required property var model
                objectName: "entry:" + model.key
                dividerAbove: model.dividerAbove

                Row {
                    x: 16
                    width: parent.width - 32
                    topPadding: 10
                    bottomPadding: 10
                    spacing: 10

                    QVMonoLine {
                        objectName: "entrySpoken"
                        visible: model.hasSpoken
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.spoken
                        caption: true
                        color: Theme.ink3
                    }
                    Text {
                        visible: model.hasSpoken
                        anchors.verticalCenter: parent.verticalCenter
                        text: "→"
                        textFormat: Text.PlainText
                        font: Fonts.face("JetBrainsMono-Regular", 11)
                        color: Theme.ink4
                    }
                    Text {
                        objectName: "entryWritten"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - x - trash.width - 10
                        text: model.written
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 15)
                        color: Theme.ink
                    }
                    TrashButton {
                        id: trash
                        objectName: "deleteEntry"
                        anchors.verticalCenter: parent.verticalCenter
                        toolTip: qsTr("Eintrag löschen")
                        accessibleName: model.deleteLabel
                        onClicked: page.model.askDelete(model.entryId)
                    }
                }
            }
        }
    }

    DeleteConfirmation { deletion: page.model.deletion }
}
