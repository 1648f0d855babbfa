import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvel 1.0

ApplicationWindow {
    id: studio
    objectName: "studio"
    width: 1080
    height: 700
    minimumWidth: 920
    minimumHeight: 620
    visible: true
    title: "Murvel"
    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            color: Theme.sidebar

            ListView {
                id: sidebar
                anchors.fill: parent
                anchors.topMargin: 24
                model: appState.sidebarTabs
                // The speech-quality page is opened from the settings page, not the sidebar.
                delegate: ItemDelegate {
                    id: tabItem
                    required property string modelData
                    readonly property bool selected: appState.selectedTab === modelData
                    width: sidebar.width
                    visible: modelData !== "Sprachqualität"
                    height: visible ? implicitHeight : 0
                    // A plain label: "&" in a page name is text, not a mnemonic.
                    contentItem: Label {
                        text: tabItem.modelData
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        font: Fonts.system(13.5, tabItem.selected ? 600 : 400)
                        color: tabItem.selected ? Theme.ink : Theme.ink3
                    }
                    background: Rectangle {
                        color: tabItem.selected ? Theme.field : "transparent"
                    }
                    onClicked: appState.selectedTab = modelData
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.line
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Hotkey and paste cannot work in this session: said until the user closes it.
            QVMacErrorNotice {
                id: sessionNotice
                objectName: "sessionNotice"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 32
                visible: appState.sessionNotice !== ""
                text: appState.sessionNotice
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: appState.dismissSessionNotice()
                }
            }

            Label {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 32
                text: appState.selectedTab
                font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 32, -0.5)
                color: Theme.ink
                textFormat: Text.PlainText
            }
        }
    }
}
