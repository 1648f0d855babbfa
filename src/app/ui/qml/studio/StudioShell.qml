import QtQuick
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// Sidebar, hairline and the page of the selected tab. The page is made anew each time
// its tab is selected, so leaving a page discards its transient fields.
Rectangle {
    id: shell
    objectName: "studioShell"
    required property StudioShellModel model
    // What the sidebar and the pages are handed.
    required property SettingsState settingsState
    required property ReadinessState readiness
    required property HudState hud
    required property DictationState dictation
    required property DesktopActions desktop
    required property NavigationState navigation
    required property SyncState sync
    required property MeetingState meetings
    required property FileJobsState fileJobs
    property Updater updater: null
    property SpeechModelService speechModel: null
    property LanguageModelService languageModel: null
    property bool suppressPermissionsBannerForShowcase: false

    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        spacing: 0

        StudioSidebar {
            navigation: shell.navigation
            hud: shell.hud
            settingsState: shell.settingsState
            dictation: shell.dictation
            readiness: shell.readiness
            Layout.preferredWidth: 220
            Layout.fillHeight: true
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.line
        }

        Loader {
            id: mainContent
            objectName: "mainContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (shell.model.tab) {
                case SidebarTab.Overview: return overviewPage
                case SidebarTab.Files: return filesPage
                case SidebarTab.Modes: return modesPage
                case SidebarTab.Dictionary: return dictionaryPage
                case SidebarTab.Snippets: return snippetsPage
                case SidebarTab.Models: return modelsPage
                case SidebarTab.Settings: return settingsPage
                }
                return null
            }
        }
    }

    // Hotkey and paste cannot work in this session: said over the page until the user
    // closes it.
    QVMacErrorNotice {
        id: sessionNotice
        objectName: "sessionNotice"
        x: 221 + 32
        width: shell.width - x - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        visible: shell.model.sessionNotice !== ""
        text: shell.model.sessionNotice
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: shell.model.dismissSessionNotice()
        }
    }

    Component {
        id: overviewPage
        OverviewSlot {
            settingsState: shell.settingsState
            dictation: shell.dictation
            hud: shell.hud
            readiness: shell.readiness
            desktop: shell.desktop
            suppressPermissionsBanner: shell.suppressPermissionsBannerForShowcase
        }
    }
    Component { id: filesPage; FilesSlot { meetings: shell.meetings; fileJobs: shell.fileJobs } }
    Component { id: modesPage; ModesSlot { settingsState: shell.settingsState } }
    Component { id: dictionaryPage; DictionarySlot { settingsState: shell.settingsState } }
    Component { id: snippetsPage; SnippetsSlot { settingsState: shell.settingsState } }
    Component {
        id: modelsPage
        ModelsSlot {
            settingsState: shell.settingsState
            readiness: shell.readiness
            speechModel: shell.speechModel
            languageModel: shell.languageModel
        }
    }
    Component {
        id: settingsPage
        SettingsSlot {
            settingsState: shell.settingsState
            readiness: shell.readiness
            sync: shell.sync
            hud: shell.hud
            desktop: shell.desktop
            navigation: shell.navigation
            updater: shell.updater
        }
    }
}
