import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The modes page ("Profile & Apps"): how Murvel writes, and for which applications.
EditorPageFrame {
    id: page
    required property ModesPageModel model
    // The header button opens and closes the form with a short animation; the form's own
    // buttons close it at once.
    property bool animateForm: true

    objectName: "modesPage"
    title: qsTr("Profile & Apps")
    subtitle: qsTr("Murvel erkennt automatisch deine aktive App und passt Stil und Ton an.")
    trailing: QVMacButton {
        objectName: "newModeButton"
        text: qsTr("+ Neues Profil")
        kind: "primary"
        onClicked: {
            page.animateForm = true
            page.model.toggleNewMode()
        }
    }

    Disclosure {
        width: parent.width
        open: page.model.showingNewMode
        animated: page.animateForm

        QVMacGroup {
            objectName: "newModeForm"
            width: parent.width

            Column {
                x: 16
                width: parent.width - 32
                topPadding: 16
                bottomPadding: 16
                spacing: 10

                Text {
                    text: qsTr("Eigenen Schreibstil anlegen")
                    textFormat: Text.PlainText
                    font: Fonts.system(14, Font.DemiBold)
                    color: Theme.ink
                }
                EditorField {
                    objectName: "newModeName"
                    width: parent.width
                    placeholder: qsTr("Name (z. B. LinkedIn oder Arztbrief)")
                    text: page.model.newName
                    onEdited: text => page.model.newName = text
                }
                EditorField {
                    objectName: "newModeInstruction"
                    width: parent.width
                    multiline: true
                    minLines: 2
                    maxLines: 4
                    placeholder: qsTr("Wie soll Murvel hier schreiben?")
                    text: page.model.newInstruction
                    onEdited: text => page.model.newInstruction = text
                }
                EditorField {
                    objectName: "newModeApps"
                    width: parent.width
                    mono: true
                    placeholder: qsTr("Optional: App-Kennungen (z. B. org.gnome.texteditor)")
                    text: page.model.newBundleIDs
                    onEdited: text => page.model.newBundleIDs = text
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    QVMacButton {
                        objectName: "newModeCancel"
                        text: qsTr("Abbrechen")
                        kind: "quiet"
                        compact: true
                        onClicked: {
                            page.animateForm = false
                            page.model.cancelNewMode()
                        }
                    }
                    QVMacButton {
                        objectName: "newModeSave"
                        text: qsTr("Speichern")
                        kind: "primary"
                        compact: true
                        onClicked: {
                            page.animateForm = false
                            page.model.saveNewMode()
                        }
                    }
                }
            }
        }

    }

    QVMacGroup {
        objectName: "modeList"
        width: parent.width

        Repeater {
            model: page.model.modes

            EditorListRow {
                required property var model
                objectName: "mode:" + model.key
                dividerAbove: model.dividerAbove

                Column {
                    x: 16
                    width: parent.width - 32
                    topPadding: 16
                    bottomPadding: 16
                    spacing: 8

                    Item {
                        width: parent.width
                        implicitHeight: Math.max(names.implicitHeight, chip.implicitHeight)

                        Column {
                            id: names
                            anchors.left: parent.left
                            anchors.right: chip.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            Text {
                                objectName: "modeName"
                                width: parent.width
                                text: model.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: Fonts.system(14.5, Font.DemiBold)
                                color: Theme.ink
                            }
                            QVMonoLine {
                                objectName: "modeApps"
                                width: parent.width
                                text: model.appsText
                                caption: true
                                color: Theme.ink3
                            }
                        }
                        QVMacChip {
                            id: chip
                            objectName: "pinChip"
                            anchors.right: trash.visible ? trash.left : parent.right
                            anchors.rightMargin: trash.visible ? 12 : 0
                            anchors.verticalCenter: parent.verticalCenter
                            title: model.chipTitle
                            selected: model.pinned
                            onField: true
                            hoverEnabled: true
                            ToolTip.visible: hovered
                            ToolTip.text: model.chipTooltip
                            ToolTip.delay: 600
                            onClicked: page.model.togglePin(model.modeId)
                        }
                        TrashButton {
                            id: trash
                            objectName: "deleteMode"
                            visible: !model.isBuiltIn
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            toolTip: qsTr("Profil löschen")
                            accessibleName: model.deleteLabel
                            onClicked: page.model.askDelete(model.modeId)
                        }
                    }
                    Text {
                        objectName: "modeDescription"
                        visible: model.description !== ""
                        width: parent.width
                        text: model.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Fonts.system(13)
                        color: Theme.ink2
                    }
                    AbstractButton {
                        id: editorToggle
                        objectName: "editorToggle"
                        QVFocusRing { cornerRadius: 6 }
                        visible: model.isBuiltIn
                        topPadding: 2
                        bottomPadding: 2
                        focusPolicy: Qt.TabFocus
                        contentItem: Row {
                            spacing: 5
                            SymbolImage {
                                anchors.verticalCenter: parent.verticalCenter
                                name: model.editorOpen ? "chevron.down" : "chevron.right"
                                size: 10
                                weight: 600
                                color: Theme.ink2
                            }
                            Text {
                                objectName: "editorToggleText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: model.editorToggleText
                                textFormat: Text.PlainText
                                font: Fonts.system(12, Font.Medium)
                                color: Theme.ink2
                                // The underline of a link-like switch.
                                Rectangle {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.top: parent.baseline
                                    anchors.topMargin: 2
                                    height: 1
                                    color: Theme.ink2
                                }
                            }
                        }
                        background: Item {}
                        onClicked: page.model.toggleEditor(model.modeId)
                    }
                    Disclosure {
                        width: parent.width
                        open: model.editorShown
                        animated: model.isBuiltIn

                        EditorField {
                            objectName: "instructionEditor"
                            width: parent.width
                            multiline: true
                            minLines: 2
                            maxLines: 4
                            fontSize: 12.5
                            placeholder: qsTr("Stil-Anweisung …")
                            text: model.instruction
                            onEdited: text => page.model.setInstruction(model.modeId, text)
                        }
                    }
                }
            }
        }
    }

    DeleteConfirmation { deletion: page.model.deletion }
}
