import QtQuick
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// Asks for what dictation needs while the microphone or the accessibility switch is missing.
QVMacGroup {
    id: notice
    required property HistoryPageModel vm
    objectName: "permissionsNotice"

    Item {
        width: notice.width
        implicitHeight: Math.max(texts.implicitHeight, buttons.implicitHeight) + 32

        Column {
            id: texts
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32 - buttons.width - 14
            spacing: 3
            Text {
                width: parent.width
                text: notice.vm.permissionsTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Fonts.system(13.5, Font.DemiBold)
                color: Theme.ink
            }
            Text {
                width: parent.width
                text: notice.vm.permissionsText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Fonts.system(12.5)
                color: Theme.ink2
            }
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            QVMacButton {
                objectName: "permissionMicrophone"
                visible: notice.vm.showMicrophoneButton
                text: qsTr("Mikrofon")
                kind: "primary"
                compact: true
                onClicked: notice.vm.requestMicrophone()
            }
            QVMacButton {
                objectName: "permissionAccessibility"
                visible: notice.vm.showAccessibilityButton
                text: qsTr("Bedienungshilfen")
                kind: "secondary"
                compact: true
                onClicked: notice.vm.openAccessibility()
            }
        }
    }
}
