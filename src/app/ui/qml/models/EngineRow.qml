import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// One text engine: the selector (mark, name, size, subtitle) and its action.
Item {
    id: row
    required property var engine
    required property SpeechQualityPageModel pageModel

    objectName: "engine:" + engine.id.replace(/\//g, "_")
    width: parent ? parent.width : 600
    implicitHeight: Math.max(selector.implicitHeight, action.implicitHeight) + 28

    AbstractButton {
        id: selector
        objectName: "selector"
        QVFocusRing { cornerRadius: 6 }
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: action.left
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        implicitHeight: label.implicitHeight
        onClicked: row.pageModel.selectEngine(row.engine.id)
        contentItem: Row {
            id: label
            spacing: 12
            Item {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                SymbolImage {
                    objectName: "mark"
                    anchors.centerIn: parent
                    name: row.engine.selected ? "checkmark" : "circle"
                    size: row.engine.selected ? 12 : 11
                    weight: 600
                    color: row.engine.selected ? Theme.ink : Theme.line
                }
            }
            Column {
                spacing: 3
                width: selector.width - 28
                Row {
                    spacing: 8
                    Text {
                        objectName: "name"
                        text: row.engine.name
                        font: Fonts.system(14, 600)
                        color: Theme.ink
                    }
                    QVMonoLine {
                        anchors.verticalCenter: parent.verticalCenter
                        caption: true
                        text: row.engine.sizeLabel
                        color: Theme.ink3
                    }
                }
                Text {
                    width: parent.width
                    text: row.engine.subtitle
                    font: Fonts.system(12.5)
                    color: Theme.ink2
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    // Only the control of the current state is visible, and only it takes room.
    Row {
        id: action
        objectName: "action"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter

        spacing: 10
        ModelProgressBlock {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.engine.control === SpeechQualityPageModel.Progress
            value: row.engine.progress
            text: row.engine.progressText
        }
        QVMacButton {
            objectName: "cancelButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.engine.control === SpeechQualityPageModel.Progress
            text: "Abbrechen"
            compact: true
            onField: true
            onClicked: row.pageModel.cancelEngineDownload(row.engine.id)
        }
        Row {
            visible: row.engine.control === SpeechQualityPageModel.Ready
            spacing: 10
            Text {
                objectName: "ready"
                anchors.verticalCenter: parent.verticalCenter
                text: "Bereit"
                font: Fonts.system(13)
                color: Theme.ink3
            }
            AbstractButton {
                id: eject
                objectName: "eject"
                QVFocusRing { cornerRadius: 6 }
                visible: row.engine.eject
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 16
                implicitHeight: 16
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: "Speicher freigeben"
                contentItem: SymbolImage { name: "eject"; size: 11.5; color: Theme.ink3 }
                onClicked: row.pageModel.ejectEngine()
            }
        }
        // The whole message, wrapped, beside its retry.
        Text {
            objectName: "failure"
            // Read by screen readers, and by the desktop tests.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.verticalCenter: parent.verticalCenter
            visible: row.engine.control === SpeechQualityPageModel.Failed
            width: Math.min(implicitWidth, Math.max(160, row.width * 0.4))
            text: row.engine.message
            font: Fonts.system(11.5)
            color: Theme.red
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.engine.control === SpeechQualityPageModel.Load
                     || row.engine.control === SpeechQualityPageModel.Activate
                     || (row.engine.control === SpeechQualityPageModel.Failed && row.engine.buttonTitle !== "")
            spacing: 8
            QVMacButton {
                objectName: "loadButton"
                text: row.engine.buttonTitle
                kind: row.engine.primary ? "primary" : "secondary"
                compact: true
                onField: true
                onClicked: row.pageModel.loadEngine(row.engine.id)
            }
            AbstractButton {
                objectName: "trash"
                QVFocusRing { cornerRadius: 6 }
                visible: row.engine.trash && row.engine.control !== SpeechQualityPageModel.Failed
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 16
                implicitHeight: 16
                contentItem: SymbolImage { name: "trash"; size: 11.5; color: Theme.ink3 }
                onClicked: row.pageModel.deleteEngine(row.engine.id)
            }
        }
        ModelBusyLine {
            visible: row.engine.control === SpeechQualityPageModel.Busy
            fontSize: 12
        }
    }
}
