import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The page "Dateien & Meetings": header, call banner, the meeting blocks, then the files.
Item {
    id: page
    objectName: "filesPage"
    required property FilesPageModel model

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 44 + 56
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            y: 44
            width: Math.min(740, flick.width - 96)
            x: Math.max(48, (flick.width - width) / 2)
            spacing: 26

            // ---- Header: the controls beside the title where the column has room for both,
            // else below it.
            GridLayout {
                id: header
                Layout.fillWidth: true
                columnSpacing: 16
                rowSpacing: 16
                columns: width >= pageTitle.implicitWidth + headerControls.implicitWidth + columnSpacing ? 2 : 1
                ColumnLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Text {
                        id: pageTitle
                        objectName: "pageTitle"
                        text: qsTr("Dateien & Meetings")
                        textFormat: Text.PlainText
                        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 32, -0.5)
                        color: Theme.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Mehrsprachige Meetings (25 Sprachen) lokal aufnehmen, optional live übersetzen oder Dateien transkribieren.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Fonts.system(13.5)
                        color: Theme.ink2
                    }
                }
                RowLayout {
                    id: headerControls
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    SettingsPicker {
                        id: outputLanguage
                        objectName: "outputLanguage"
                        minimumWidth: 150
                        model: page.model.outputLanguageTitles
                        currentIndex: page.model.outputLanguageIndex
                        onActivated: (index) => page.model.outputLanguageIndex = index
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Ausgabesprache für Live-Meeting-Transkript & Zusammenfassung")
                    }
                    QVMacButton {
                        objectName: "meetingButton"
                        kind: "primary"
                        text: page.model.meetingButtonText
                        onClicked: page.model.toggleMeeting()
                    }
                    QVMacButton {
                        objectName: "chooseFileButton"
                        kind: "secondary"
                        text: qsTr("Datei wählen …")
                        onClicked: fileSection.openFilePanel()
                    }
                }
            }

            // ---- Call banner
            RowLayout {
                objectName: "callBanner"
                visible: page.model.showCallBanner
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 12
                Rectangle { width: 7; height: 7; radius: 3.5; color: Theme.orange }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        objectName: "callTitle"
                        text: page.model.callBannerTitle
                        textFormat: Text.PlainText
                        font: Fonts.system(13.5, 600)
                        color: Theme.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Lokal aufnehmen – Mikrofon & Systemaudio, ohne Bot im Call.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Fonts.system(12)
                        color: Theme.ink2
                    }
                }
                QVMacButton {
                    objectName: "ignoreCall"
                    kind: "quiet"
                    compact: true
                    text: qsTr("Ignorieren")
                    onClicked: page.model.dismissCall()
                }
                QVMacButton {
                    objectName: "recordCall"
                    kind: "primary"
                    compact: true
                    text: qsTr("Aufnehmen")
                    onClicked: page.model.recordCall()
                }
            }

            MeetingSection {
                model: page.model
                Layout.fillWidth: true
            }
            MeetingHistory {
                model: page.model
                visible: page.model.showMeetingHistory
                Layout.fillWidth: true
            }

            QVMacErrorNotice {
                objectName: "exportError"
                visible: page.model.exportError !== ""
                Layout.fillWidth: true
                text: page.model.exportError
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.model.dismissExportError()
                }
            }

            FileSection {
                id: fileSection
                model: page.model
                Layout.fillWidth: true
            }
        }
    }
}
