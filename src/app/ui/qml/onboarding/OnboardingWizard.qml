import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The first-run wizard: the top bar, the step in the middle of the room between the
// bars, and the navigation. No button is ever disabled: every step can be passed.
Item {
    id: wizard
    objectName: "onboardingWizard"
    required property OnboardingWizardModel model
    readonly property bool onBlack: model.step === 0

    // Return takes the step's default button, wherever the focus is; Tab walks the controls.
    focus: true
    Keys.onReturnPressed: defaultAction()
    Keys.onEnterPressed: defaultAction()

    Rectangle {
        anchors.fill: parent
        color: wizard.onBlack ? Theme.onBlack.background : Theme.surface
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 36
        anchors.rightMargin: 36
        anchors.topMargin: 28
        anchors.bottomMargin: 28
        spacing: 0

        // ---- Top bar
        RowLayout {
            objectName: "topBar"
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "productName"
                text: "Murvel"
                font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 18)
                color: wizard.onBlack ? Theme.onBlack.ink : Theme.ink
            }
            Item { Layout.fillWidth: true }
            QVMonoLine {
                objectName: "stepCaption"
                caption: true
                text: wizard.model.stepCaption
                color: wizard.onBlack ? Theme.onBlack.ink3 : Theme.ink3
            }
            Item { Layout.fillWidth: true }
            // "Später" on the last step; elsewhere a space of its width keeps the caption
            // where it is.
            Item {
                objectName: "laterPlaceholder"
                visible: wizard.model.step !== 3
                implicitWidth: 60
                implicitHeight: 1
            }
            Button {
                id: laterButton
                objectName: "laterButton"
                visible: wizard.model.step === 3
                text: "Später"
                focusPolicy: Qt.StrongFocus
                padding: 0
                font: Fonts.system(12.5, Font.Medium)
                Layout.preferredWidth: Math.max(60, implicitWidth)
                contentItem: Text {
                    text: laterButton.text
                    font: laterButton.font
                    color: Theme.ink3
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignRight
                }
                background: Item { QVFocusRing { owner: laterButton; cornerRadius: 4 } }
                onClicked: wizard.model.finish()
            }
        }

        Item { Layout.fillHeight: true }

        // ---- Step
        Item {
            id: stepArea
            objectName: "stepContent"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: wizard.model.step === 0 ? 660 : 560
            implicitHeight: stepLoader.item ? stepLoader.item.implicitHeight : 0

            Loader {
                id: stepLoader
                width: parent.width
                sourceComponent: [welcome, permissions, models, tryIt][wizard.model.step]
            }
            // The new step's layout comes in with a short ease-out.
            NumberAnimation {
                id: stepIn
                target: stepLoader
                property: "opacity"
                from: 0
                to: 1
                duration: 180
                easing.type: Easing.OutCubic
            }
        }

        Item { Layout.fillHeight: true }

        // ---- Navigation
        RowLayout {
            objectName: "bottomNav"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: wizard.model.step === 0 ? 660 : 560
            QVMacButton {
                objectName: "backButton"
                visible: wizard.model.step > 0
                text: "Zurück"
                kind: "secondary"
                onClicked: wizard.animatedStep(() => wizard.model.back())
            }
            Item { Layout.fillWidth: true }
            QVMacButton {
                objectName: "startButton"
                visible: wizard.model.step === 0
                text: "Los geht’s"
                kind: "onBlackPrimary"
                onClicked: wizard.animatedStep(() => wizard.model.next())
            }
            QVMacButton {
                objectName: "nextButton"
                visible: wizard.model.step === 1 || wizard.model.step === 2
                text: "Weiter"
                kind: "primary"
                onClicked: wizard.animatedStep(() => wizard.model.next())
            }
            QVMacButton {
                objectName: "openButton"
                visible: wizard.model.step === 3
                text: "Murvel öffnen"
                kind: "primary"
                onClicked: wizard.model.finish()
            }
        }
    }

    function animatedStep(change) {
        change()
        if (!Theme.reduceMotion) stepIn.restart()
    }

    function defaultAction() {
        if (wizard.model.step === 3)
            wizard.model.finish()
        else
            wizard.animatedStep(() => wizard.model.next())
    }

    Component { id: welcome; WizardWelcomeStep {} }
    Component { id: permissions; WizardPermissionsStep { model: wizard.model } }
    Component { id: models; WizardModelsStep { model: wizard.model } }
    Component { id: tryIt; WizardTryItStep { model: wizard.model } }
}
