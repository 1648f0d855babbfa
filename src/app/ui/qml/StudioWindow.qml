import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: studio
    objectName: "studio"
    width: 1080
    height: 700
    minimumWidth: 920
    minimumHeight: 620
    visible: true
    title: "Murvel"

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            color: "#F4F2EE"

            ListView {
                id: sidebar
                anchors.fill: parent
                anchors.topMargin: 24
                model: appState.sidebarTabs
                // The speech-quality page is opened from the settings page, not the sidebar.
                delegate: ItemDelegate {
                    required property string modelData
                    width: sidebar.width
                    visible: modelData !== "Sprachqualität"
                    height: visible ? implicitHeight : 0
                    // A plain label: "&" in a page name is text, not a mnemonic.
                    contentItem: Label {
                        text: modelData
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                    }
                    highlighted: appState.selectedTab === modelData
                    onClicked: appState.selectedTab = modelData
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 32
                text: appState.selectedTab
                font.pixelSize: 28
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
            }
        }
    }
}
