import QtQuick
import Murvel.Views

// The page of the tab Models, made anew each time the tab is selected.
Item {
    id: slot
    required property MurvelAppState appState

    SpeechQualityPage { anchors.fill: parent; model: SpeechQualityPageModel { appState: slot.appState } }
}
