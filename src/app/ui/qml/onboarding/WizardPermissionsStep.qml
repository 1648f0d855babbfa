import QtQuick
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

Column {
    id: step
    objectName: "permissionsStep"
    required property OnboardingWizardModel model
    spacing: 22

    WizardStepHeading {
        title: "Zwei kurze Freigaben."
        subtitle: "Damit Murvel zuhören und den fertigen Text direkt an deine Cursor-Position einfügen kann."
    }
    QVMacGroup {
        width: step.width
        WizardRow {
            objectName: "microphoneRow"
            title: "Mikrofon"
            detail: step.model.microphoneDetail
            Text {
                objectName: "granted"
                visible: step.model.microphoneAuthorized
                text: "Erlaubt"
                font: Fonts.system(13.5)
                color: Theme.ink3
            }
            QVMacButton {
                objectName: "grant"
                visible: !step.model.microphoneAuthorized
                text: "Erlauben"
                kind: "primary"
                compact: true
                onClicked: step.model.requestMicrophone()
            }
        }
        QVMacDivider { width: step.width; inset: 16 }
        WizardRow {
            objectName: "accessibilityRow"
            title: "Bedienungshilfen"
            detail: "Für das Bearbeiten markierter Texte per Sprache und den Kontext des Eingabefelds (AT-SPI). Kurztaste und Einfügen brauchen sie nicht."
            Text {
                objectName: "granted"
                visible: step.model.accessibilityAuthorized
                text: "Erlaubt"
                font: Fonts.system(13.5)
                color: Theme.ink3
            }
            QVMacButton {
                objectName: "grant"
                visible: !step.model.accessibilityAuthorized
                text: "Freigeben"
                kind: "primary"
                compact: true
                onClicked: step.model.grantAccessibility()
            }
        }
    }
}
