import QtQuick
import Murvel.Views

// The page of the tab Models, made anew each time the tab is selected.
Item {
    id: slot
    required property SettingsState settingsState
    required property ReadinessState readiness
    property SpeechModelService speechModel: null
    property LanguageModelService languageModel: null

    SpeechQualityPage {
        anchors.fill: parent
        model: SpeechQualityPageModel {
            settingsState: slot.settingsState
            readiness: slot.readiness
            speechModel: slot.speechModel
            languageModel: slot.languageModel
        }
    }
}
