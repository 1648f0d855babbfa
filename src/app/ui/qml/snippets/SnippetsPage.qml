import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The snippets page: a spoken key word that inserts a prepared text.
EditorPageFrame {
    id: page
    required property SnippetsPageModel model

    objectName: "snippetsPage"
    title: qsTr("Textbausteine")
    subtitle: qsTr("Sage ein kurzes Stichwort – Murvel fügt sofort deinen kompletten Textbaustein ein.")

    QVMacGroup {
        width: parent.width

        Column {
            x: 16
            width: parent.width - 32
            topPadding: 16
            bottomPadding: 16
            spacing: 10

            EditorField {
                objectName: "triggerField"
                width: parent.width
                placeholder: qsTr("Stichwort (z. B. kalender link)")
                text: page.model.trigger
                onEdited: text => page.model.trigger = text
            }
            EditorField {
                objectName: "expansionField"
                width: parent.width
                multiline: true
                minLines: 2
                maxLines: 5
                placeholder: qsTr("Textbaustein …")
                text: page.model.expansion
                onEdited: text => page.model.expansion = text
            }
            Item {
                width: parent.width
                implicitHeight: saveButton.implicitHeight
                QVMacButton {
                    id: saveButton
                    objectName: "addSnippet"
                    anchors.right: parent.right
                    text: qsTr("Speichern")
                    kind: "primary"
                    compact: true
                    enabled: page.model.canAdd
                    onClicked: page.model.add()
                }
            }
        }
    }

    EmptyListNote {
        visible: page.model.isEmpty
        example: "BEISPIEL · „KALENDER LINK“"
        heading: qsTr("Noch keine Textbausteine.")
        hint: qsTr("Lege oben ein kurzes Stichwort und deinen Text an – etwa für Kalender-Links, Signaturen oder Adressen.")
    }

    QVMacGroup {
        objectName: "snippetList"
        visible: !page.model.isEmpty
        width: parent.width

        Repeater {
            model: page.model.snippets

            EditorListRow {
                required property var model
                objectName: "snippet:" + model.key
                dividerAbove: model.dividerAbove

                Column {
                    x: 16
                    width: parent.width - 32
                    topPadding: 16
                    bottomPadding: 16
                    spacing: 6

                    Item {
                        width: parent.width
                        implicitHeight: Math.max(toggle.implicitHeight, trash.implicitHeight)

                        SettingsSwitch {
                            id: toggle
                            objectName: "snippetSwitch"
                            anchors.verticalCenter: parent.verticalCenter
                            // The small switch of a list row.
                            transformOrigin: Item.Left
                            scale: 0.8
                            checked: model.isEnabled
                            Accessible.name: model.trigger
                            onToggled: page.model.setEnabled(model.snippetId, checked)
                        }
                        QVMonoLine {
                            objectName: "snippetTrigger"
                            anchors.left: toggle.left
                            anchors.leftMargin: toggle.width * toggle.scale + 8
                            anchors.right: trash.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: model.triggerLine
                            color: Theme.ink
                        }
                        TrashButton {
                            id: trash
                            objectName: "deleteSnippet"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            toolTip: qsTr("Textbaustein löschen")
                            accessibleName: model.deleteLabel
                            onClicked: page.model.askDelete(model.snippetId)
                        }
                    }
                    Text {
                        objectName: "snippetExpansion"
                        x: 36
                        width: parent.width - 36
                        text: model.expansion
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 14.5)
                        color: Theme.ink2
                    }
                }
            }
        }
    }

    DeleteConfirmation { deletion: page.model.deletion }
}
