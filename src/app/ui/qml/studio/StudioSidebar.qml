import QtQuick
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The studio's left column: title, navigation, dictation pill and readiness line.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    required property NavigationState navigation
    required property HudState hud
    required property SettingsState settingsState
    required property DictationState dictation
    required property ReadinessState readiness
    readonly property SidebarModel model: SidebarModel {
        navigation: sidebar.navigation
        hud: sidebar.hud
        settingsState: sidebar.settingsState
        dictation: sidebar.dictation
        readiness: sidebar.readiness
    }

    color: Theme.sidebar

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 42
            Layout.bottomMargin: 22
            text: qsTr("Murvel")
            textFormat: Text.PlainText
            font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 21, -0.3)
            color: Theme.ink
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            spacing: 20

            Repeater {
                model: sidebar.model.groups
                delegate: ColumnLayout {
                    id: group
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2

                    QVMacSectionTitle {
                        visible: group.modelData.title !== ""
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                        Layout.bottomMargin: 4
                        text: group.modelData.title
                    }

                    Repeater {
                        model: group.modelData.items
                        delegate: Rectangle {
                            id: item
                            required property var modelData
                            readonly property bool selected: sidebar.model.tab === modelData.tab
                            objectName: "sidebarItem." + modelData.tab
                            Layout.fillWidth: true
                            implicitHeight: row.implicitHeight + 15
                            radius: 8
                            color: selected ? Theme.fieldHover : "transparent"
                            activeFocusOnTab: true
                            Accessible.role: Accessible.PageTab
                            Accessible.name: modelData.title
                            Keys.onSpacePressed: sidebar.model.select(item.modelData.tab)
                            Keys.onReturnPressed: sidebar.model.select(item.modelData.tab)
                            QVFocusRing { cornerRadius: 8 }

                            RowLayout {
                                id: row
                                anchors.fill: parent
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                spacing: 9
                                Item {
                                    implicitWidth: 18
                                    implicitHeight: 16
                                    SymbolImage {
                                        anchors.centerIn: parent
                                        name: item.modelData.symbol
                                        size: 13.5
                                        weight: item.selected ? 600 : 400
                                        color: item.selected ? Theme.ink : Theme.ink3
                                    }
                                }
                                Text {
                                    objectName: "title"
                                    Layout.fillWidth: true
                                    text: item.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: Fonts.system(13.5, item.selected ? 600 : 400)
                                    color: item.selected ? Theme.ink : Theme.ink2
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: sidebar.model.select(item.modelData.tab)
                            }
                        }
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 16
            spacing: 10

            QVMacDivider { Layout.fillWidth: true }

            Item {
                id: pill
                objectName: "dictationPill"
                Layout.fillWidth: true
                implicitHeight: pillColumn.implicitHeight + 16
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: sidebar.model.pillText
                Keys.onSpacePressed: sidebar.model.toggleDictation()
                QVFocusRing {}

                ColumnLayout {
                    id: pillColumn
                    anchors.centerIn: parent
                    spacing: 9
                    QVLevelMark {
                        Layout.alignment: Qt.AlignHCenter
                        diameter: 54
                        recording: sidebar.model.recording
                        levels: sidebar.model.spectrumBars
                    }
                    Row {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 5
                        Rectangle {
                            visible: sidebar.model.recording
                            anchors.verticalCenter: parent.verticalCenter
                            width: 6
                            height: 6
                            radius: 3
                            color: Theme.orange
                        }
                        QVMonoLine {
                            objectName: "pillText"
                            caption: true
                            text: sidebar.model.pillText
                            color: sidebar.model.recording ? Theme.orange : Theme.ink3
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sidebar.model.toggleDictation()
                }
            }

            QVMonoLine {
                objectName: "readiness"
                visible: sidebar.model.readinessVisible
                // The column's whole width, the text centred in it: a width taken from the
                // text stayed at an earlier, shorter text's and cut the new one.
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                caption: true
                text: sidebar.model.readinessText
                color: Theme.ink3
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Keys.onSpacePressed: sidebar.model.openReadiness()
                Keys.onReturnPressed: sidebar.model.openReadiness()
                QVFocusRing { cornerRadius: 4 }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sidebar.model.openReadiness()
                }
            }
        }
    }
}
