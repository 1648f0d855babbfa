import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The history page's head: the title with the profile menu, the search field and the
// filter chips with the hotkey hint.
Column {
    id: header
    required property HistoryPageModel vm
    spacing: 16

    Item {
        width: header.width
        implicitHeight: Math.max(title.implicitHeight, profileButton.implicitHeight)

        Text {
            id: title
            text: qsTr("Verlauf")
            textFormat: Text.PlainText
            font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 32, -0.5)
            color: Theme.ink
        }

        AbstractButton {
            id: profileButton
            objectName: "profileMenuButton"
            QVFocusRing { cornerRadius: 6 }
            anchors.right: parent.right
            anchors.baseline: title.baseline
            leftPadding: 12
            rightPadding: 12
            topPadding: 7
            bottomPadding: 7
            focusPolicy: Qt.TabFocus
            contentItem: Text {
                objectName: "profileMenuLabel"
                text: header.vm.profileMenuLabel
                textFormat: Text.PlainText
                font: Fonts.face("JetBrainsMono-Regular", 11, 0.3)
                color: Theme.ink2
            }
            background: Rectangle { radius: 10; color: Theme.field }
            onClicked: profileMenu.popup(profileButton, 0, profileButton.height + 4)

            Menu {
                id: profileMenu
                objectName: "profileMenu"
                PlainMenuItem {
                    objectName: "profileAutomatic"
                    text: qsTr("Automatisch nach App")
                    onTriggered: header.vm.selectMode("")
                }
                MenuSeparator {}
            }
            Instantiator {
                model: header.vm.profileMenuModes
                delegate: PlainMenuItem {
                    required property var modelData
                    objectName: "profileMode:" + modelData.id
                    text: modelData.name
                    onTriggered: header.vm.selectMode(modelData.id)
                }
                onObjectAdded: (index, object) => profileMenu.insertItem(index + 2, object)
                onObjectRemoved: (index, object) => profileMenu.removeItem(object)
            }
        }
    }

    Rectangle {
        width: header.width
        implicitHeight: searchRow.implicitHeight + 20
        radius: 10
        color: Theme.field

        Row {
            id: searchRow
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 8

            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                size: 13
                color: Theme.ink3
            }
            TextField {
                id: search
                objectName: "historySearch"
                anchors.verticalCenter: parent.verticalCenter
                width: searchRow.width - 13 - (clear.visible ? clear.width + 8 : 0) - 8
                padding: 0
                background: null
                font: Fonts.system(14)
                color: Theme.ink
                placeholderText: qsTr("Was hast du gesagt?")
                placeholderTextColor: Theme.ink4
                text: header.vm.searchQuery
                onTextEdited: header.vm.searchQuery = text
            }
            AbstractButton {
                id: clear
                objectName: "historySearchClear"
                QVFocusRing { cornerRadius: 6 }
                anchors.verticalCenter: parent.verticalCenter
                visible: header.vm.searchQuery !== ""
                implicitWidth: 16
                implicitHeight: 16
                contentItem: SymbolImage { name: "xmark.circle.fill"; size: 13; color: Theme.ink3 }
                background: Item {}
                onClicked: header.vm.clearSearch()
            }
        }
    }

    Item {
        width: header.width
        implicitHeight: chips.implicitHeight

        Row {
            id: chips
            spacing: 8
            Repeater {
                model: header.vm.filterKinds
                QVMacChip {
                    required property string modelData
                    objectName: "filter:" + modelData
                    title: modelData
                    selected: header.vm.filter === modelData
                    onClicked: header.vm.filter = modelData
                }
            }
        }
        QVMonoLine {
            objectName: "hotkeyHint"
            anchors.right: parent.right
            anchors.verticalCenter: chips.verticalCenter
            text: header.vm.hotkeyHint
            caption: true
            color: Theme.ink4
        }
    }
}
