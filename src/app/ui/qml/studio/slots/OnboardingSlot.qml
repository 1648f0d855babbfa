import QtQuick
import Murvel.Views

// The first-run wizard, in place of the whole studio while onboarding is pending.
FocusScope {
    id: slot
    required property SettingsState settingsState
    required property ReadinessState readiness
    required property HudState hud
    required property DictationState dictation
    required property DesktopActions desktop
    property SpeechModelService speechModel: null
    property LanguageModelService languageModel: null
    // The step to start at; the screenshot mode starts further on.
    property int initialStep: 0

    OnboardingWizard {
        anchors.fill: parent
        focus: true
        model: OnboardingWizardModel {
            settingsState: slot.settingsState
            readiness: slot.readiness
            hud: slot.hud
            dictation: slot.dictation
            desktop: slot.desktop
            speechModel: slot.speechModel
            languageModel: slot.languageModel
            step: slot.initialStep
        }
    }
}
