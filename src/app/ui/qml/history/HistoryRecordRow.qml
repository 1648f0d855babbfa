import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// One record of a day group: its text, the caption line with the original, copy and
// delete buttons, and the raw text while expanded; a hairline below.
Column {
    id: row
    objectName: "recordRow"
    required property HistoryPageModel vm
    property string recordId
    property string text
    property string rawText
    property string meta
    property bool hasOriginal
    property bool rawExpanded
    property string originalLabel
    property bool copied

    Column {
        width: row.width
        topPadding: 16
        bottomPadding: 16
        spacing: 8

        TextEdit {
            id: recordText
            objectName: "recordText"
            width: parent.width
            text: row.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 15.5)
            color: Theme.ink
            selectionColor: Theme.fieldHover
            selectedTextColor: Theme.ink
            TextLineSpacing { document: recordText.textDocument; spacing: 3.5 }
        }

        Item {
            width: parent.width
            implicitHeight: Math.max(metaLine.implicitHeight, 24)

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                QVMonoLine {
                    id: metaLine
                    objectName: "recordMeta"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.meta
                    caption: true
                    color: Theme.ink3
                }
                AbstractButton {
                    objectName: "recordOriginal"
                    QVFocusRing { cornerRadius: 6 }
                    visible: row.hasOriginal
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.TabFocus
                    contentItem: Text {
                        text: row.originalLabel
                        textFormat: Text.PlainText
                        font: Fonts.system(11.5)
                        color: Theme.ink3
                    }
                    background: Item {}
                    onClicked: row.vm.toggleRaw(row.recordId)
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                AbstractButton {
                    id: copyButton
                    objectName: "recordCopy"
                    QVFocusRing { cornerRadius: 6 }
                    implicitWidth: 24
                    implicitHeight: 24
                    hoverEnabled: true
                    focusPolicy: Qt.TabFocus
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Kopieren")
                    ToolTip.delay: 600
                    contentItem: Item {
                        SymbolImage {
                            anchors.centerIn: parent
                            name: row.copied ? "checkmark" : "doc.on.doc"
                            size: 12
                            color: row.copied ? Theme.ink : Theme.ink3
                        }
                    }
                    background: Item {}
                    onClicked: row.vm.copyRecord(row.recordId)
                }
                AbstractButton {
                    id: deleteButton
                    objectName: "recordDelete"
                    QVFocusRing { cornerRadius: 6 }
                    implicitWidth: 24
                    implicitHeight: 24
                    hoverEnabled: true
                    focusPolicy: Qt.TabFocus
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Löschen")
                    ToolTip.delay: 600
                    contentItem: Item {
                        SymbolImage { anchors.centerIn: parent; name: "trash"; size: 11.5; color: Theme.ink3 }
                    }
                    background: Item {}
                    onClicked: row.vm.deleteRecord(row.recordId)
                }
            }
        }

        Disclosure {
            width: parent.width
            open: row.rawExpanded

            Rectangle {
                objectName: "recordRaw"
                width: parent.width
                implicitHeight: rawText.implicitHeight + 24
                height: implicitHeight
                radius: 10
                color: Theme.field
                Text {
                    id: rawText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: row.rawText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 13.5)
                    color: Theme.ink2
                }
            }
        }
    }
    QVMacDivider { width: row.width }
}
