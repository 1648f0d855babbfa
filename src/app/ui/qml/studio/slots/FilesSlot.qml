import QtQuick
import Murvel.Views

// The page of the tab Files, made anew each time the tab is selected.
Item {
    id: slot
    required property MeetingState meetings
    required property FileJobsState fileJobs

    FileTranscriptionView {
        anchors.fill: parent
        model: FilesPageModel { meetings: slot.meetings; fileJobs: slot.fileJobs }
    }
}
