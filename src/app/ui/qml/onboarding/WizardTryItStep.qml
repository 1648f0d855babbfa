import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// A first dictation into a field of the wizard's own: the field has the focus, so the
// paste at the end of the dictation lands in it.
Column {
    id: step
    objectName: "tryItStep"
    required property OnboardingWizardModel model
    spacing: 22

    WizardStepHeading {
        title: "Sag deinen ersten Satz."
        subtitle: step.model.tryItInstruction
        subtitleSize: 14
    }
    QVMacGroup {
        width: step.width
        Column {
            width: step.width - 32
            topPadding: 16
            bottomPadding: 16
            spacing: 12
            Item {
                objectName: "statusRow"
                width: parent.width
                height: Math.max(tryButton.implicitHeight, caption.implicitHeight)
                Rectangle {
                    id: dot
                    objectName: "liveDot"
                    visible: step.model.isRecording
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: Theme.orange
                }
                QVMonoLine {
                    id: caption
                    objectName: "tryItCaption"
                    // Read by screen readers, and by the desktop tests.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.verticalCenter: parent.verticalCenter
                    x: dot.visible ? dot.width + 6 : 0
                    caption: true
                    text: step.model.tryItCaption
                    color: step.model.isRecording ? Theme.orange : Theme.ink3
                }
                QVMacButton {
                    id: tryButton
                    objectName: "tryItButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: step.model.tryItButtonTitle
                    kind: "primary"
                    compact: true
                    // A click never takes the focus from the field (the paste goes where the
                    // focus is); Tab reaches it, and it hands the focus to the field.
                    focusPolicy: Qt.TabFocus
                    onClicked: {
                        if (!step.model.isRecording) practice.forceActiveFocus()
                        step.model.toggleTryIt()
                    }
                }
            }
            Rectangle {
                objectName: "practiceFrame"
                width: parent.width
                height: 112
                radius: 10
                color: Theme.surface
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 12
                    TextArea {
                        id: practice
                        objectName: "practiceField"
                        // Tab goes on to the next control instead of typing a tab character.
                        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        text: step.model.practiceText
                        onTextChanged: if (text !== step.model.practiceText) step.model.practiceText = text
                        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 16)
                        color: Theme.ink
                        wrapMode: TextEdit.Wrap
                        background: null
                        padding: 0
                        leftPadding: 5
                        topPadding: 7
                    }
                }
                Text {
                    objectName: "practicePlaceholder"
                    visible: step.model.practiceText.length === 0
                    x: 17
                    y: 19
                    text: "Dein diktierter Text erscheint hier …"
                    font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 16)
                    color: Theme.ink4
                    enabled: false
                }
            }
        }
    }
    Component.onCompleted: practice.forceActiveFocus()
}
