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
    required property MurvelAppState appState
    property bool suppressPermissionsBannerForShowcase: false
    // The screenshot mode's pictures: no notice about their own off-screen session.
    property bool showcase: false

    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        spacing: 0

        StudioSidebar {
            appState: shell.appState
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
                switch (shell.appState.navigation.tab) {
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
        visible: shell.appState.readiness.sessionNotice !== "" && !shell.showcase
        text: shell.appState.readiness.sessionNotice
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: shell.appState.readiness.dismissSessionNotice()
        }
    }

    Component {
        id: overviewPage
        OverviewSlot {
            appState: shell.appState
            suppressPermissionsBanner: shell.suppressPermissionsBannerForShowcase
        }
    }
    Component { id: filesPage; FilesSlot { appState: shell.appState } }
    Component { id: modesPage; ModesSlot { appState: shell.appState } }
    Component { id: dictionaryPage; DictionarySlot { appState: shell.appState } }
    Component { id: snippetsPage; SnippetsSlot { appState: shell.appState } }
    Component {
        id: modelsPage
        ModelsSlot {
            settingsState: shell.appState.settings
            readiness: shell.appState.readiness
            speechModel: shell.appState.parakeet
            languageModel: shell.appState.llm
        }
    }
    Component {
        id: settingsPage
        SettingsSlot {
            settingsState: shell.appState.settings
            readiness: shell.appState.readiness
            sync: shell.appState.sync
            hud: shell.appState.hud
            desktop: shell.appState.desktop
            navigation: shell.appState.navigation
            updater: shell.appState.updater
        }
    }
}
