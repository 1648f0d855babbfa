import QtQuick
import QtQuick.Layouts
import Murvel 1.0
import "qrc:/murvel/qml"

// Asked once before the first meeting: tell everyone in the call. Holds no logic; the
// window decides what the two buttons do.
Rectangle {
    id: sheet
    objectName: "meetingConsentSheet"
    signal cancelled()
    signal confirmed()
    // Return agrees, wherever the focus is; Escape closes the sheet.
    focus: true
    Keys.onReturnPressed: sheet.confirmed()
    Keys.onEnterPressed: sheet.confirmed()

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 56
    radius: 12
    color: Theme.surface

    ColumnLayout {
        id: column
        x: 28
        y: 28
        width: parent.width - 56
        spacing: 18

        QVMonoLine {
            objectName: "caption"
            caption: true
            text: qsTr("2-KANAL-MEETING · § 201 STGB")
            color: Theme.ink3
        }
        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: qsTr("Vor der Aufnahme kurz Bescheid geben.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 24, -0.3)
            color: Theme.ink
        }
        Text {
            objectName: "explanation"
            Layout.fillWidth: true
            text: qsTr("Murvel nimmt dein Mikrofon und das System-Audio direkt auf deinem Rechner auf. Bitte informiere alle Teilnehmenden, bevor du eine Aufnahme startest.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.system(13.5)
            color: Theme.ink2
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: note.implicitHeight + 28
            radius: 12
            color: Theme.field
            ColumnLayout {
                id: note
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 6
                QVMonoLine {
                    caption: true
                    text: qsTr("100 % LOKAL · KEIN BOT")
                    color: Theme.ink
                }
                Text {
                    objectName: "note"
                    Layout.fillWidth: true
                    text: qsTr("Es tritt kein Bot deinem Call bei. Audio wird lokal transkribiert und verlässt deinen Rechner nie.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Fonts.system(12.5)
                    color: Theme.ink2
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 10
            QVMacButton {
                objectName: "cancelButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "secondary"
                text: qsTr("Abbrechen")
                onClicked: sheet.cancelled()
            }
            QVMacButton {
                objectName: "confirmButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "primary"
                text: qsTr("Verstanden, starten")
                onClicked: sheet.confirmed()
            }
        }
    }
}
