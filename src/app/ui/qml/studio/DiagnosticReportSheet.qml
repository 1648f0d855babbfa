import QtQuick
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The problem report: what it holds, the summary lines, mail and copy.
Rectangle {
    id: sheet
    objectName: "diagnosticReportSheet"
    required property DiagnosticReportModel model
    // Return takes the default button (the mail), wherever the focus is.
    focus: true
    Keys.onReturnPressed: sheet.model.sendMail()
    Keys.onEnterPressed: sheet.model.sendMail()

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 56
    radius: 12
    color: Theme.surface

    ColumnLayout {
        id: column
        x: 28
        y: 28
        width: parent.width - 56
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            QVMonoLine {
                objectName: "caption"
                caption: true
                text: sheet.model.caption
                color: sheet.model.captionIsRed ? Theme.red : Theme.ink3
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                implicitWidth: badge.implicitWidth + 18
                implicitHeight: badge.implicitHeight + 8
                radius: height / 2
                color: Theme.field
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: qsTr("KEINE DIKTATE")
                    textFormat: Text.PlainText
                    font: Fonts.face("JetBrainsMono-Regular", 11, 0.6)
                    color: Theme.ink
                }
            }
        }

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: sheet.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 24, -0.3)
            color: Theme.ink
        }

        Text {
            objectName: "explanation"
            Layout.fillWidth: true
            text: qsTr("Wir erstellen einen technischen Diagnose-Bericht ohne deine Diktate, Wörter oder Tonaufnahmen. Du prüfst ihn selbst vor dem Senden.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.system(13.5)
            color: Theme.ink2
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: summary.implicitHeight + 28
            radius: 12
            color: Theme.field
            ColumnLayout {
                id: summary
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 6
                Repeater {
                    model: sheet.model.summaryLines
                    delegate: TextEdit {
                        required property string modelData
                        required property int index
                        objectName: "summaryLine" + index
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font: Fonts.face("JetBrainsMono-Regular", 11)
                        color: Theme.ink2
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8

            QVMacButton {
                objectName: "mailButton"
                Layout.fillWidth: true
                kind: "primary"
                text: sheet.model.mailButtonText
                onClicked: sheet.model.sendMail()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                QVMacButton {
                    objectName: "copyButton"
                    Layout.fillWidth: true
                    kind: "secondary"
                    text: sheet.model.copyButtonText
                    onClicked: sheet.model.copyReport()
                }
                QVMacButton {
                    objectName: "closeButton"
                    kind: "quiet"
                    text: qsTr("Schließen")
                    onClicked: sheet.model.close()
                }
            }
        }
    }
}
