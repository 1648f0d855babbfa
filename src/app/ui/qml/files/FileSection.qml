import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// Drop zone, the job's status row, the active result, the empty hint and the other results.
ColumnLayout {
    id: section
    objectName: "fileSection"
    required property FilesPageModel model
    readonly property var result: model.result
    spacing: 26

    function openFilePanel() { openDialog.open() }

    FileDialog {
        id: openDialog
        objectName: "openDialog"
        fileMode: FileDialog.OpenFile
        acceptLabel: qsTr("Transkribieren")
        nameFilters: [qsTr("Audio und Video (*.m4a *.mp3 *.wav *.aac *.flac *.ogg *.opus *.mp4 *.mov *.m4v *.mkv *.webm)")]
        onAccepted: section.model.startFileJob(selectedFile)
    }

    // ---- Drop zone
    Rectangle {
        objectName: "dropZone"
        Layout.fillWidth: true
        implicitHeight: dropColumn.implicitHeight + 72
        radius: 12
        color: section.model.dropTargeted ? Theme.fieldHover : Theme.field

        ColumnLayout {
            id: dropColumn
            anchors.centerIn: parent
            spacing: 10
            SymbolImage {
                Layout.alignment: Qt.AlignHCenter
                name: "arrow.down.doc"
                size: 22
                color: Theme.ink2
            }
            Text {
                objectName: "dropText"
                Layout.alignment: Qt.AlignHCenter
                text: section.model.dropZoneText
                textFormat: Text.PlainText
                font: Fonts.system(14.5, 600)
                color: Theme.ink
            }
            QVMonoLine {
                Layout.alignment: Qt.AlignHCenter
                caption: true
                text: qsTr("M4A · MP3 · WAV · MP4 · MOV · LOKAL")
                color: Theme.ink3
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: section.openFilePanel()
        }
        DropArea {
            objectName: "dropArea"
            anchors.fill: parent
            keys: ["text/uri-list"]
            onEntered: (drag) => section.model.dropTargeted = drag.hasUrls
            onExited: section.model.dropTargeted = false
            onDropped: (drop) => {
                section.model.dropTargeted = false
                if (section.model.handleDrop(drop.urls))
                    drop.accept(Qt.CopyAction)
            }
        }
    }

    // ---- Status row
    RowLayout {
        objectName: "statusRow"
        visible: section.model.statusKind === "decoding" || section.model.statusKind === "summarizing"
        Layout.fillWidth: true
        Layout.margins: 14
        spacing: 10
        BusyIndicator { implicitWidth: 16; implicitHeight: 16; running: parent.visible }
        Text {
            objectName: "statusText"
            Layout.fillWidth: true
            text: section.model.statusText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.system(13.5)
            color: Theme.ink
        }
    }
    ColumnLayout {
        objectName: "transcribingRow"
        visible: section.model.statusKind === "transcribing"
        Layout.fillWidth: true
        Layout.margins: 14
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            BusyIndicator { implicitWidth: 16; implicitHeight: 16; running: parent.visible }
            Text {
                objectName: "statusText"
                Layout.fillWidth: true
                text: section.model.statusText
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Fonts.system(13.5, 600)
                color: Theme.ink
            }
            QVMonoLine { objectName: "chunks"; caption: true; text: section.model.statusChunkText; color: Theme.ink3 }
        }
        ProgressBar {
            objectName: "progress"
            Layout.fillWidth: true
            value: section.model.statusProgress
            background: Rectangle { implicitHeight: 4; radius: 2; color: Theme.field }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: parent.width * section.model.statusProgress
                    height: parent.height
                    radius: 2
                    color: Theme.ink
                }
            }
        }
    }
    QVMacErrorNotice {
        objectName: "jobError"
        visible: section.model.statusKind === "error"
        Layout.fillWidth: true
        text: section.model.statusMessage
    }

    // ---- Result document
    ColumnLayout {
        objectName: "resultDocument"
        visible: section.model.showResultDocument
        Layout.fillWidth: true
        spacing: 18
        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "resultName"
                    Layout.fillWidth: true
                    text: section.result.fileName || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 21)
                    color: Theme.ink
                }
                QVMonoLine { objectName: "resultInfo"; caption: true; text: section.result.infoLine || ""; color: Theme.ink3 }
            }
            ExportMenuButton {
                objectName: "resultExport"
                kind: "secondary"
                formats: section.model.exportFormats
                itemId: section.result.id || ""
                suggestion: function(id, format) { return section.model.resultExportSuggestion(id, format) }
                write: function(id, format, url) { return section.model.exportResultTo(id, format, url) }
            }
            QVMacButton {
                objectName: "summarizeButton"
                kind: "primary"
                compact: true
                text: section.result.summaryButtonText || ""
                onClicked: section.model.summarizeResult()
            }
            QVMacButton {
                objectName: "copyTranscript"
                kind: "secondary"
                compact: true
                text: section.result.copyTranscriptText || ""
                onClicked: section.model.copyTranscript()
            }
        }
        QVMacGroup {
            objectName: "summaryBlock"
            visible: section.result.hasSummary === true
            Layout.fillWidth: true
            ColumnLayout {
                width: parent.width - 32
                spacing: 10
                Item { implicitHeight: 6 }
                RowLayout {
                    Layout.fillWidth: true
                    QVMacSectionTitle { text: qsTr("Zusammenfassung") }
                    Item { Layout.fillWidth: true }
                    AbstractButton {
                        objectName: "copySummary"
                        QVFocusRing { cornerRadius: 6 }
                        implicitWidth: copySummaryLabel.implicitWidth
                        implicitHeight: copySummaryLabel.implicitHeight
                        contentItem: Text {
                            id: copySummaryLabel
                            objectName: "label"
                            text: section.result.copySummaryText || ""
                            textFormat: Text.PlainText
                            font: Fonts.system(12, 500)
                            color: Theme.ink3
                        }
                        onClicked: section.model.copySummary()
                    }
                }
                ColumnLayout {
                    objectName: "summaryLines"
                    Layout.fillWidth: true
                    spacing: 5
                    Repeater {
                        model: section.result.summaryLines || []
                        delegate: Item {
                            id: line
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            implicitHeight: modelData.spacer ? 3 : lineText.implicitHeight
                            // Rich text of our own escaping: only emphasis, strong and code.
                            TextEdit {
                                id: lineText
                                objectName: "summaryLine" + line.index
                                visible: !line.modelData.spacer
                                width: parent.width
                                text: line.modelData.spacer ? "" : line.modelData.html
                                textFormat: TextEdit.RichText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                font: Fonts.system(13.5)
                                color: Theme.ink
                                TextLineSpacing { document: lineText.textDocument; spacing: 3 }
                            }
                        }
                    }
                }
                Item { implicitHeight: 6 }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 10
            QVMacSectionTitle { text: qsTr("Transkript") }
            TextEdit {
                id: transcriptText
                objectName: "resultTranscript"
                Layout.fillWidth: true
                text: section.result.transcript || ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 15.5)
                color: Theme.ink
                TextLineSpacing { document: transcriptText.textDocument; spacing: 4.5 }
            }
        }
    }

    Text {
        objectName: "emptyHint"
        visible: section.model.showEmptyHint
        Layout.fillWidth: true
        text: qsTr("Deine Datei bleibt auf deinem Rechner. Nach der Umwandlung kannst du den Text kopieren oder lokal zusammenfassen.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Fonts.system(13)
        color: Theme.ink3
    }

    // ---- Other results
    ColumnLayout {
        objectName: "recentFiles"
        visible: section.model.showRecentFiles
        Layout.fillWidth: true
        spacing: 0
        QVMacSectionTitle { Layout.bottomMargin: 10; text: qsTr("Weitere Dateien") }
        Repeater {
            model: section.model.recentFiles
            delegate: ColumnLayout {
                id: fileRow
                required property var modelData
                required property int index
                objectName: "recentFile" + index
                Layout.fillWidth: true
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    AbstractButton {
                        objectName: "select"
                        QVFocusRing { cornerRadius: 6 }
                        Layout.fillWidth: true
                        implicitHeight: fileLabel.implicitHeight
                        onClicked: section.model.selectResult(fileRow.modelData.id)
                        contentItem: RowLayout {
                            id: fileLabel
                            spacing: 10
                            Text {
                                objectName: "fileName"
                                text: fileRow.modelData.fileName
                                textFormat: Text.PlainText
                                font: Fonts.system(13.5, 500)
                                color: Theme.ink
                            }
                            QVMonoLine { caption: true; text: fileRow.modelData.duration; color: Theme.ink3 }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    AbstractButton {
                        objectName: "delete"
                        QVFocusRing { cornerRadius: 6 }
                        implicitWidth: fileBin.implicitWidth
                        implicitHeight: fileBin.implicitHeight
                        contentItem: SymbolImage { id: fileBin; name: "trash"; size: 11.5; color: Theme.ink3 }
                        onClicked: section.model.deleteResult(fileRow.modelData.id)
                    }
                }
                QVMacDivider { Layout.fillWidth: true }
            }
        }
    }
}
