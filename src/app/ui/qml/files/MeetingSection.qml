import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The live meeting while one records, else the shown stored meeting, else nothing.
ColumnLayout {
    id: section
    objectName: "meetingSection"
    required property FilesPageModel model
    readonly property var meeting: model.shownMeeting
    readonly property bool hasMeeting: meeting.id !== undefined
    spacing: 12
    visible: model.isRecordingMeeting || hasMeeting

    // ---- Live panel
    QVMacGroup {
        objectName: "livePanel"
        visible: section.model.isRecordingMeeting
        Layout.fillWidth: true
        ColumnLayout {
            x: 16
            width: parent.width - 32
            spacing: 12
            Item { implicitHeight: 4 }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Rectangle { width: 8; height: 8; radius: 4; color: Theme.orange }
                ColumnLayout {
                    spacing: 2
                    Text {
                        text: qsTr("Meeting-Aufnahme läuft (lokal, ohne Bot)")
                        textFormat: Text.PlainText
                        font: Fonts.system(13.5, 600)
                        color: Theme.ink
                    }
                    QVMonoLine {
                        objectName: "liveLine"
                        caption: true
                        text: section.model.liveLine
                        color: Theme.orange
                    }
                }
                Item { Layout.fillWidth: true }
                QVMacButton {
                    objectName: "liveStopButton"
                    kind: "primary"
                    compact: true
                    text: qsTr("Stoppen & auswerten")
                    onClicked: section.model.stopMeeting()
                }
            }
            Text {
                objectName: "systemAudioHint"
                visible: section.model.showSystemAudioHint
                Layout.fillWidth: true
                text: qsTr("Hinweis: Den Teilnehmer-Ton (Systemaudio) liest Murvel vom Monitor der Standard-Audioausgabe; dafür ist keine Freigabe nötig, nur ein laufender PulseAudio- oder PipeWire-Dienst. Dein Mikrofon wird bereits aufgenommen.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Fonts.system(11.5)
                color: Theme.ink3
            }
            QVMacDivider { Layout.fillWidth: true }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                QVMonoLine { caption: true; text: qsTr("LIVE-TRANSKRIPT"); color: Theme.ink3 }
                Repeater {
                    model: section.model.liveSegments
                    delegate: SegmentRow {
                        required property var modelData
                        objectName: "liveSegment"
                        segment: modelData
                        Layout.fillWidth: true
                    }
                }
                Text {
                    objectName: "liveWaiting"
                    visible: section.model.liveSegments.length === 0
                    Layout.fillWidth: true
                    text: qsTr("Hört zu … erste Abschnitte erscheinen automatisch nach wenigen Sekunden.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Fonts.system(13)
                    color: Theme.ink3
                }
            }
            Item { implicitHeight: 4 }
        }
    }

    // ---- Selected meeting
    RowLayout {
        visible: !section.model.isRecordingMeeting && section.hasMeeting
        Layout.fillWidth: true
        QVMacSectionTitle { text: qsTr("Ausgewähltes Meeting") }
        Item { Layout.fillWidth: true }
        ExportMenuButton {
            objectName: "meetingExport"
            kind: "quiet"
            formats: section.model.exportFormats
            itemId: section.meeting.id || ""
            suggestion: function(id, format) { return section.model.meetingExportSuggestion(id, format) }
            write: function(id, format, url) { return section.model.exportMeetingTo(id, format, url) }
        }
    }
    QVMacGroup {
        objectName: "selectedMeeting"
        visible: !section.model.isRecordingMeeting && section.hasMeeting
        Layout.fillWidth: true
        ColumnLayout {
            x: 16
            width: parent.width - 32
            spacing: 14
            Item { implicitHeight: 2 }
            RowLayout {
                Layout.fillWidth: true
                // The title takes its own width (less when the row is short) and the
                // summary indicator follows it directly; the space left stays at the end.
                ColumnLayout {
                    objectName: "meetingTitleBlock"
                    spacing: 3
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    Text {
                        objectName: "meetingTitle"
                        Layout.fillWidth: true
                        text: section.meeting.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 19)
                        color: Theme.ink
                    }
                    QVMonoLine {
                        objectName: "meetingInfo"
                        caption: true
                        text: section.meeting.infoLine || ""
                        color: Theme.ink3
                    }
                }
                RowLayout {
                    objectName: "summarizing"
                    visible: section.meeting.summarizing === true
                    spacing: 6
                    BusyIndicator { implicitWidth: 16; implicitHeight: 16; running: parent.visible }
                    Text {
                        text: qsTr("Fasst zusammen …")
                        textFormat: Text.PlainText
                        font: Fonts.system(12)
                        color: Theme.ink3
                    }
                }
                Item { Layout.fillWidth: true }
            }
            // Why there is no summary, in the words the file results use.
            Text {
                objectName: "summaryNote"
                // Read by screen readers, and by the desktop tests.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: !section.meeting.summarizing && (section.meeting.summaryNote || "") !== ""
                Layout.fillWidth: true
                text: section.meeting.summaryNote || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Fonts.system(12)
                color: Theme.red
            }
            QVMacDivider { visible: section.meeting.hasSummary === true; Layout.fillWidth: true }
            TextEdit {
                objectName: "executiveSummary"
                visible: section.meeting.hasSummary === true
                Layout.fillWidth: true
                text: section.meeting.executiveSummary || ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 14.5)
                color: Theme.ink
            }
            Repeater {
                model: [
                    { name: "decisions", caption: qsTr("ENTSCHEIDUNGEN"), lines: section.meeting.decisions || [] },
                    { name: "actionItems", caption: qsTr("AUFGABEN"), lines: section.meeting.actionItems || [] }
                ]
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: modelData.name
                    visible: modelData.lines.length > 0
                    Layout.fillWidth: true
                    spacing: 4
                    QVMonoLine { caption: true; text: parent.modelData.caption; color: Theme.ink3 }
                    Repeater {
                        model: parent.modelData.lines
                        delegate: Text {
                            required property string modelData
                            Layout.fillWidth: true
                            text: modelData
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Fonts.system(13)
                            color: Theme.ink2
                        }
                    }
                }
            }
            QVMacDivider { visible: speakers.visible; Layout.fillWidth: true }
            ColumnLayout {
                id: speakers
                objectName: "speakers"
                visible: (section.meeting.speakers || []).length > 0
                Layout.fillWidth: true
                spacing: 8
                QVMonoLine { caption: true; text: qsTr("SPRECHER UMBENENNEN"); color: Theme.ink3 }
                Row {
                    spacing: 8
                    Repeater {
                        model: section.meeting.speakers || []
                        delegate: QVMacChip {
                            required property string modelData
                            required property int index
                            objectName: "speakerChip" + index
                            title: modelData
                            onField: true
                            selected: section.model.renamingSpeaker === modelData
                            onClicked: section.model.chooseSpeaker(modelData)
                        }
                    }
                }
                RowLayout {
                    objectName: "renameRow"
                    visible: section.model.renamingSpeaker !== ""
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        id: renameField
                        objectName: "renameField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Neuer Name für ") + section.model.renamingSpeaker
                        text: section.model.renameSpeakerDraft
                        onTextEdited: section.model.renameSpeakerDraft = text
                        onAccepted: section.model.commitRename()
                        font: Fonts.system(13)
                        color: Theme.ink
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 6
                        bottomPadding: 6
                        background: Rectangle { radius: 10; color: Theme.fieldHover }
                    }
                    QVMacButton {
                        objectName: "renameSave"
                        kind: "primary"
                        compact: true
                        text: qsTr("Speichern")
                        onClicked: section.model.commitRename()
                    }
                    QVMacButton {
                        objectName: "renameCancel"
                        kind: "quiet"
                        compact: true
                        text: qsTr("Abbrechen")
                        onClicked: section.model.cancelRename()
                    }
                }
            }
            QVMacDivider { visible: transcript.visible; Layout.fillWidth: true }
            ColumnLayout {
                id: transcript
                objectName: "meetingTranscript"
                visible: section.model.transcript.count > 0
                Layout.fillWidth: true
                spacing: 8
                QVMonoLine { caption: true; text: qsTr("TRANSKRIPT"); color: Theme.ink3 }
                // Rows are made as they scroll into view: a long meeting has thousands.
                ListView {
                    id: transcriptList
                    objectName: "meetingTranscriptList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, 560)
                    clip: true
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    spacing: 8
                    model: section.model.transcript
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: SegmentRow {
                        required property var model
                        objectName: "meetingSegment"
                        segment: model
                        width: ListView.view.width
                    }
                }
            }
            Item { implicitHeight: 2 }
        }
    }
}
