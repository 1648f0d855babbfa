import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The tray panel's content, 290 wide.
Rectangle {
    id: panel
    objectName: "trayPanel"
    required property TrayPanelModel model

    implicitWidth: 290
    implicitHeight: column.implicitHeight + 32
    color: Theme.surface

    // Row of a command or a profile: the whole rectangle takes the click.
    component ClickRow: Rectangle {
        id: clickRow
        signal clicked()
        color: "transparent"
        Layout.fillWidth: true
        MouseArea {
            anchors.fill: parent
            onClicked: clickRow.clicked()
        }
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: qsTr("Murvel")
                textFormat: Text.PlainText
                font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 18)
                color: Theme.ink
            }
            Item { Layout.fillWidth: true }
            QVMonoLine {
                objectName: "hotkeyBadge"
                caption: true
                text: panel.model.hotkeyBadge
                color: Theme.ink3
            }
        }

        ClickRow {
            objectName: "warningRow"
            visible: panel.model.attentionMessage !== ""
            implicitHeight: warningContent.implicitHeight + 16
            radius: 10
            color: Theme.field
            onClicked: panel.model.openSettings()
            RowLayout {
                id: warningContent
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 8
                SymbolImage { name: "exclamationmark.triangle"; size: 11.5; weight: 600; color: Theme.ink }
                Text {
                    objectName: "warningText"
                    Layout.fillWidth: true
                    text: panel.model.attentionMessage
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Fonts.system(12, 500)
                    color: Theme.ink
                }
                SymbolImage { name: "chevron.right"; size: 10; weight: 600; color: Theme.ink3 }
            }
        }

        QVMacButton {
            id: dictation
            objectName: "dictationButton"
            Layout.fillWidth: true
            kind: "primary"
            compact: true
            text: panel.model.dictationTitle
            onClicked: panel.model.toggleDictation()
            contentItem: RowLayout {
                spacing: 10
                QVLevelMark {
                    diameter: 22
                    recording: panel.model.recording
                    levels: panel.model.spectrumBars
                }
                Text {
                    Layout.fillWidth: true
                    text: dictation.text
                    font: dictation.font
                    color: dictation.textColor
                    textFormat: Text.PlainText
                }
            }
        }

        QVMacDivider { Layout.fillWidth: true }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            QVMacSectionTitle { text: "Profil" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: panel.model.profileRows
                    delegate: ClickRow {
                        id: profile
                        required property var modelData
                        required property int index
                        objectName: "profileRow" + index
                        implicitHeight: profileContent.implicitHeight + 10
                        radius: 6
                        color: modelData.selected ? Theme.field : "transparent"
                        onClicked: panel.model.selectProfile(index)
                        RowLayout {
                            id: profileContent
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8
                            Item {
                                implicitWidth: 14
                                implicitHeight: 12
                                SymbolImage {
                                    objectName: "checkmark"
                                    visible: profile.modelData.selected
                                    anchors.centerIn: parent
                                    name: "checkmark"
                                    size: 10.5
                                    weight: 700
                                    color: Theme.ink
                                }
                            }
                            Text {
                                objectName: "title"
                                Layout.fillWidth: true
                                text: profile.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Fonts.system(12.5, profile.modelData.selected ? 600 : 400)
                                color: profile.modelData.selected ? Theme.ink : Theme.ink2
                            }
                        }
                    }
                }
            }
        }

        QVMacDivider { Layout.fillWidth: true }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            QVMacSectionTitle { text: "Ausgabesprache" }
            SettingsPicker {
                objectName: "outputLanguage"
                Layout.fillWidth: true
                minimumWidth: 0
                model: panel.model.outputLanguageTitles
                currentIndex: panel.model.outputLanguageIndex
                onActivated: index => panel.model.outputLanguageIndex = index
            }
        }

        QVMacDivider { Layout.fillWidth: true; visible: recent.count > 0 }

        ColumnLayout {
            Layout.fillWidth: true
            visible: recent.count > 0
            spacing: 6
            QVMacSectionTitle { text: "Zuletzt" }
            Repeater {
                id: recent
                model: panel.model.recentTexts
                delegate: ClickRow {
                    id: recentRow
                    required property string modelData
                    required property int index
                    objectName: "recentRow" + index
                    implicitHeight: recentContent.implicitHeight + 6
                    onClicked: panel.model.copyRecent(index)
                    ToolTip.visible: recentHover.hovered
                    ToolTip.text: qsTr("In Zwischenablage kopieren")
                    HoverHandler { id: recentHover }
                    RowLayout {
                        id: recentContent
                        anchors.fill: parent
                        spacing: 8
                        Text {
                            objectName: "text"
                            Layout.fillWidth: true
                            // One line, cut off; the copy takes the whole text.
                            text: recentRow.modelData.split("\n")[0]
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 13)
                            color: Theme.ink
                        }
                        SymbolImage { name: "doc.on.doc"; size: 11; color: Theme.ink3 }
                    }
                }
            }
        }

        QVMacDivider { Layout.fillWidth: true }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [
                    { name: "openStudio", text: qsTr("Murvel öffnen"), weight: 600, tone: 1, hint: "" },
                    { name: "checkForUpdates", text: qsTr("Nach Updates suchen …"), weight: 400, tone: 2, hint: "" },
                    { name: "openSettings", text: qsTr("Einstellungen …"), weight: 400, tone: 2, hint: "Strg+," },
                    { name: "quit", text: qsTr("Beenden"), weight: 400, tone: 3, hint: "Strg+Q" }
                ]
                delegate: ClickRow {
                    id: command
                    required property var modelData
                    objectName: "command." + modelData.name
                    implicitHeight: commandContent.implicitHeight + 6
                    onClicked: panel.model[modelData.name]()
                    RowLayout {
                        id: commandContent
                        anchors.fill: parent
                        Text {
                            Layout.fillWidth: true
                            text: command.modelData.text
                            textFormat: Text.PlainText
                            font: Fonts.system(12.5, command.modelData.weight)
                            color: command.modelData.tone === 1 ? Theme.ink
                                 : command.modelData.tone === 2 ? Theme.ink2 : Theme.ink3
                        }
                        QVMonoLine {
                            visible: command.modelData.hint !== ""
                            caption: true
                            text: command.modelData.hint
                            color: Theme.ink3
                        }
                    }
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: panel.model.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: panel.model.quit()
    }
}
