import QtQuick
import Murvel.Views

// The first-run wizard, in place of the whole studio while onboarding is pending.
FocusScope {
    id: slot
    required property MurvelAppState appState
    // The step to start at; the screenshot mode starts further on.
    property int initialStep: 0

    OnboardingWizard {
        anchors.fill: parent
        focus: true
        model: OnboardingWizardModel { appState: slot.appState; step: slot.initialStep }
    }
}
