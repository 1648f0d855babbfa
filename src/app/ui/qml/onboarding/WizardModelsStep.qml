import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

Column {
    id: step
    objectName: "modelsStep"
    required property OnboardingWizardModel model
    spacing: 22

    WizardStepHeading {
        title: "Einmal laden, immer offline."
        subtitle: "Murvel lädt zwei Sprachpakete direkt auf deinen Rechner. Danach läuft alles ohne Internetverbindung."
    }
    QVMacGroup {
        width: step.width
        WizardRow {
            objectName: "speechRow"
            title: "Spracherkennung"
            detail: "Deutsch & Englisch (automatisch) · ~670 MB"
            Text {
                objectName: "ready"
                visible: step.model.speechStatus === OnboardingWizardModel.Ready
                text: "Bereit"
                font: Fonts.system(13.5)
                color: Theme.ink3
            }
            QVMonoLine {
                objectName: "progress"
                visible: step.model.speechStatus === OnboardingWizardModel.Progress
                caption: true
                text: step.model.speechProgressText
                color: Theme.ink3
            }
            QVMacButton {
                objectName: "load"
                visible: step.model.speechStatus === OnboardingWizardModel.LoadButton
                text: "Laden"
                kind: "primary"
                compact: true
                onClicked: step.model.loadSpeechModel()
            }
            QVMacButton {
                objectName: "cancel"
                anchors.verticalCenter: parent.verticalCenter
                visible: step.model.speechStatus === OnboardingWizardModel.Progress
                text: "Abbrechen"
                compact: true
                onClicked: step.model.cancelSpeechDownload()
            }
            // The whole cause, wrapped, and the way to try again.
            Text {
                objectName: "failure"
                // Read by screen readers, and by the desktop tests.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.verticalCenter: parent.verticalCenter
                visible: step.model.speechStatus === OnboardingWizardModel.Failed
                width: Math.min(implicitWidth, step.width * 0.45)
                text: step.model.speechMessage
                font: Fonts.system(11.5)
                color: Theme.red
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
            }
            QVMacButton {
                objectName: "retry"
                anchors.verticalCenter: parent.verticalCenter
                visible: step.model.speechStatus === OnboardingWizardModel.Failed
                text: "Erneut versuchen"
                kind: "primary"
                compact: true
                onClicked: step.model.loadSpeechModel()
            }
        }
        QVMacDivider { width: step.width; inset: 16 }
        WizardRow {
            objectName: "engineRow"
            title: "Textglättung"
            detail: "Entfernt Füllwörter, löst Selbstkorrekturen auf und passt den Stil an"
            Text {
                objectName: "ready"
                visible: step.model.engineStatus === OnboardingWizardModel.Ready
                text: "Bereit"
                font: Fonts.system(13.5)
                color: Theme.ink3
            }
            QVMonoLine {
                objectName: "progress"
                visible: step.model.engineStatus === OnboardingWizardModel.Progress
                caption: true
                text: step.model.engineProgressText
                color: Theme.ink3
            }
            BusyIndicator {
                objectName: "spinner"
                visible: step.model.engineStatus === OnboardingWizardModel.Spinner
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            QVMacButton {
                objectName: "load"
                visible: step.model.engineStatus === OnboardingWizardModel.LoadButton
                text: "Laden"
                kind: "primary"
                compact: true
                onClicked: step.model.loadEngine()
            }
            QVMacButton {
                objectName: "cancel"
                anchors.verticalCenter: parent.verticalCenter
                visible: step.model.engineStatus === OnboardingWizardModel.Progress
                text: "Abbrechen"
                compact: true
                onClicked: step.model.cancelEngineDownload()
            }
            // The whole cause, wrapped, and the way to try again.
            Text {
                objectName: "failure"
                // Read by screen readers, and by the desktop tests.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.verticalCenter: parent.verticalCenter
                visible: step.model.engineStatus === OnboardingWizardModel.Failed
                width: Math.min(implicitWidth, step.width * 0.45)
                text: step.model.engineMessage
                font: Fonts.system(11.5)
                color: Theme.red
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
            }
            QVMacButton {
                objectName: "retry"
                anchors.verticalCenter: parent.verticalCenter
                visible: step.model.engineStatus === OnboardingWizardModel.Failed
                text: "Erneut versuchen"
                kind: "primary"
                compact: true
                onClicked: step.model.loadEngine()
            }
        }
    }
}
