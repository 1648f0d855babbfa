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

    Loader {
        id: content
        objectName: "studioContent"
        anchors.fill: parent
        // The keys go to the wizard or the shell from the start, without a click first.
        focus: true
        sourceComponent: studio.appState.navigation.showOnboarding ? wizard : shell
    }

    // Over the wizard too.
    SheetHost {
        objectName: "diagnosticSheetHost"
        shown: studio.appState.sync.showDiagnosticSheet
        onDismissed: studio.appState.sync.showDiagnosticSheet = false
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
        shown: studio.appState.meetings.showMeetingConsentSheet
        onDismissed: studio.appState.meetings.cancelMeetingConsent()
        content: MeetingConsentSheet {
            onCancelled: studio.appState.meetings.cancelMeetingConsent()
            onConfirmed: studio.appState.meetings.confirmMeetingConsent()
        }
    }

    Component { id: wizard; OnboardingSlot { appState: studio.appState; focus: true } }
    Component {
        id: shell
        StudioShell {
            focus: true
            appState: studio.appState
            suppressPermissionsBannerForShowcase: studio.suppressPermissionsBannerForShowcase
        }
    }
}
