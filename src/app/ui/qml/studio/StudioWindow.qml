import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views

// The "studio" window: the first-run wizard while onboarding is pending, else the studio
// shell; the problem report and the meeting consent sheets over either.
ApplicationWindow {
    id: studio
    objectName: "studio"
    required property MurvelAppState appState
    // Only the screenshot mode hides the history page's permissions notice.
    property bool suppressPermissionsBannerForShowcase: false

    width: 1080
    height: 700
    minimumWidth: 920
    minimumHeight: 620
    visible: true
    title: qsTr("Murvel")
    color: Theme.surface

    // The state starts its services the first time the content is shown; later calls do
    // nothing.
    onVisibleChanged: if (visible) appState.bootstrapIfNeeded()
    Component.onCompleted: if (visible) appState.bootstrapIfNeeded()

    StudioShellModel {
        id: shellModel
        navigation: studio.appState.navigation
        readiness: studio.appState.readiness
        sync: studio.appState.sync
        meetings: studio.appState.meetings
    }

    Loader {
        id: content
        objectName: "studioContent"
        anchors.fill: parent
        // The keys go to the wizard or the shell from the start, without a click first.
        focus: true
        sourceComponent: shellModel.showOnboarding ? wizard : shell
    }

    // Over the wizard too.
    SheetHost {
        objectName: "diagnosticSheetHost"
        shown: shellModel.diagnosticSheetShown
        onDismissed: shellModel.dismissDiagnosticSheet()
        content: DiagnosticReportSheet {
            model: DiagnosticReportModel {
                sync: studio.appState.sync
                readiness: studio.appState.readiness
                settingsState: studio.appState.settings
                desktop: studio.appState.desktop
            }
        }
    }

    // Until the user has once agreed, over the wizard too.
    SheetHost {
        objectName: "meetingConsentSheetHost"
        shown: shellModel.meetingConsentShown
        onDismissed: shellModel.cancelMeetingConsent()
        content: MeetingConsentSheet {
            onCancelled: shellModel.cancelMeetingConsent()
            onConfirmed: shellModel.confirmMeetingConsent()
        }
    }

    Component {
        id: wizard
        OnboardingSlot {
            focus: true
            settingsState: studio.appState.settings
            readiness: studio.appState.readiness
            hud: studio.appState.hud
            dictation: studio.appState.dictation
            desktop: studio.appState.desktop
            speechModel: studio.appState.parakeet
            languageModel: studio.appState.llm
        }
    }
    Component {
        id: shell
        StudioShell {
            focus: true
            model: shellModel
            settingsState: studio.appState.settings
            readiness: studio.appState.readiness
            hud: studio.appState.hud
            dictation: studio.appState.dictation
            desktop: studio.appState.desktop
            navigation: studio.appState.navigation
            sync: studio.appState.sync
            meetings: studio.appState.meetings
            fileJobs: studio.appState.fileJobs
            updater: studio.appState.updater
            speechModel: studio.appState.parakeet
            languageModel: studio.appState.llm
            suppressPermissionsBannerForShowcase: studio.suppressPermissionsBannerForShowcase
        }
    }
}
