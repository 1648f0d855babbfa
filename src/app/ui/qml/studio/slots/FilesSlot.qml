import QtQuick
import Murvel.Views

// The page of the tab Files, made anew each time the tab is selected.
Item {
    id: slot
    required property MurvelAppState appState

    FileTranscriptionView {
        anchors.fill: parent
        model: FilesPageModel { meetings: slot.appState.meetings; fileJobs: slot.appState.fileJobs }
    }
}
