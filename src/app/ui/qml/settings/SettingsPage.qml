import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The settings page: general, dictation, privacy, synchronisation, help and the advanced
// disclosure. Every control hands its value to the model, which saves at once.
Item {
    id: page
    objectName: "settingsPage"
    required property SettingsPageModel model

    // Devices plugged in since the last visit appear in the picker.
    Component.onCompleted: model.refreshDevices()

    SettingsPageFrame {
        anchors.fill: parent
        title: "Einstellungen"
        subtitle: "Murvel arbeitet im Alltag automatisch. Alles hier ist optional."

        // ---- Allgemein
        Column {
            objectName: "generalSection"
            width: parent.width
            spacing: 10
            QVMacSectionTitle { text: "Allgemein" }
            Row {
                spacing: 8
                Repeater {
                    model: page.model.hotkeyChips
                    QVMacChip {
                        objectName: "hotkeyChip" + index
                        title: modelData.title
                        selected: modelData.selected
                        onClicked: page.model.chooseHotkey(index)
                    }
                }
            }
            Text {
                objectName: "hotkeyCaption"
                width: parent.width
                text: page.model.hotkeyCaption
                font: Fonts.system(12.5)
                color: Theme.ink3
                wrapMode: Text.WordWrap
            }
            QVMacGroup {
                objectName: "compositorBindingGroup"
                width: parent.width
                visible: page.model.compositorBindingText.length > 0
                SettingsRow {
                    objectName: "compositorBindingRow"
                    title: "Tastenkürzel über den Compositor"
                    subtitle: "Wayland: Füge diese Zeilen in die Konfiguration von sway ein und lade sie neu, dann meldet sway das Tastenkürzel an Murvel."
                    QVMacButton {
                        objectName: "copy"
                        text: "Kopieren"
                        compact: true
                        onClicked: page.model.copyCompositorBinding()
                    }
                }
                Text {
                    objectName: "compositorBindingLines"
                    x: 16
                    width: parent.width - 32
                    text: page.model.compositorBindingText
                    font: Fonts.face("JetBrainsMono-Regular", 11, 0)
                    color: Theme.ink2
                    wrapMode: Text.WrapAnywhere
                    bottomPadding: 12
                }
            }
            GnomeDesktopRows {
                width: parent.width
                model: GnomeSettingsModel {}
            }
            QVMacGroup {
                objectName: "waylandGroup"
                width: parent.width
                visible: page.model.waylandSession
                SettingsRow {
                    id: evdevRow
                    objectName: "evdevHotkeyRow"
                    title: "Tastenkürzel direkt von der Tastatur lesen"
                    subtitle: "Für Halten und Doppeltippen, wo dein Desktop das Tastenkürzel nicht an Murvel meldet. Murvel kann damit jede Taste sehen, die du drückst, wertet aber nur das Kürzel und Esc aus; alle Tasten gehen weiter an deine Programme. Dafür muss dein Benutzer in der Gruppe „input“ sein, danach einmal ab- und wieder anmelden."
                    SettingsSwitch {
                        objectName: "evdevSwitch"
                        checked: page.model.evdevHotkey
                        onToggled: page.model.evdevHotkey = checked
                    }
                    leading: Text {
                        objectName: "evdevHotkeyStatus"
                        width: parent ? parent.width : 0
                        visible: text.length > 0
                        text: page.model.evdevHotkeyStatus
                        font: Fonts.system(12)
                        color: Theme.ink3
                        wrapMode: Text.WordWrap
                    }
                }
            }
            QVMacGroup {
                width: parent.width
                SettingsRow {
                    objectName: "microphoneRow"
                    title: "Mikrofon"
                    subtitle: "Festes Eingabegerät oder Systemstandard."
                    SettingsPicker {
                        objectName: "microphonePicker"
                        model: page.model.microphoneTitles
                        currentIndex: page.model.microphoneIndex
                        onActivated: index => page.model.chooseMicrophone(index)
                    }
                }
                QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
                SettingsRow {
                    title: "Ton während Aufnahme stummschalten"
                    subtitle: "Pausiert Musik oder Systemton während des Sprechens."
                    SettingsSwitch {
                        objectName: "muteSwitch"
                        checked: page.model.muteAudioWhileRecording
                        onToggled: page.model.muteAudioWhileRecording = checked
                    }
                }
                QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
                SettingsRow {
                    title: "Signaltöne"
                    subtitle: "Leiser Start- und Abschlusston beim Diktieren."
                    SettingsSwitch {
                        objectName: "cuesSwitch"
                        checked: page.model.playSoundCues
                        onToggled: page.model.playSoundCues = checked
                    }
                }
                QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
                SettingsRow {
                    title: "Bei Anmeldung starten"
                    subtitle: "Hält Murvel nach der Anmeldung am Rechner direkt im Infobereich der Leiste bereit."
                    SettingsSwitch {
                        objectName: "loginSwitch"
                        checked: page.model.launchAtLogin
                        onToggled: page.model.launchAtLogin = checked
                    }
                }
                QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
                SettingsRow {
                    objectName: "microphonePermissionRow"
                    title: "Mikrofon"
                    subtitle: "Für lokale Aufnahme – deine Stimme bleibt auf dem Rechner."
                    Text {
                        objectName: "granted"
                        visible: page.model.microphoneAuthorized
                        text: "Erlaubt"
                        font: Fonts.system(13)
                        color: Theme.ink3
                    }
                    QVMacButton {
                        objectName: "grant"
                        visible: !page.model.microphoneAuthorized
                        text: "Einstellungen"
                        kind: "primary"
                        compact: true
                        onClicked: page.model.openMicrophoneSettings()
                    }
                }
                QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
                SettingsRow {
                    objectName: "accessibilityPermissionRow"
                    title: "Bedienungshilfen"
                    subtitle: "Für das Bearbeiten markierter Texte per Sprache und den Kontext des Eingabefelds (AT-SPI). Das Einfügen braucht sie nicht."
                    Text {
                        objectName: "granted"
                        visible: page.model.accessibilityAuthorized
                        text: "Erlaubt"
                        font: Fonts.system(13)
                        color: Theme.ink3
                    }
                    QVMacButton {
                        objectName: "grant"
                        visible: !page.model.accessibilityAuthorized
                        text: "Freigeben"
                        kind: "primary"
                        compact: true
                        onClicked: page.model.grantAccessibility()
                    }
                }
            }
        }

        // ---- Diktat
        SettingsSection {
            objectName: "dictationSection"
            title: "Diktat"
            SettingsRow {
                title: "Gesprochene Sprache"
                subtitle: "Standard: erkennt alle 25 Parakeet-Sprachen automatisch."
                SettingsPicker {
                    objectName: "languagePicker"
                    model: page.model.languageTitles
                    currentIndex: page.model.languageIndex
                    onActivated: index => page.model.chooseLanguage(index)
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                title: "Ausgabesprache (Übersetzen)"
                subtitle: "Sprich z. B. auf Deutsch – Murvel schreibt direkt auf Englisch oder in einer anderen Sprache."
                SettingsPicker {
                    objectName: "outputLanguagePicker"
                    model: page.model.outputLanguageTitles
                    currentIndex: page.model.outputLanguageIndex
                    onActivated: index => page.model.chooseOutputLanguage(index)
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                title: "Direkt an Cursor-Position einfügen"
                subtitle: "Fügt den fertigen Text automatisch in deine aktive App ein."
                SettingsSwitch {
                    objectName: "autoPasteSwitch"
                    checked: page.model.autoPaste
                    onToggled: page.model.autoPaste = checked
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                title: "Satzweise bei Sprechpausen einfügen"
                subtitle: "Hängt abgeschlossene Sätze nach einer echten Gedankenpause (~1,5 s) mit Satzkontext an – ohne Flackern."
                SettingsSwitch {
                    objectName: "liveInsertSwitch"
                    checked: page.model.enableLiveStreamingInsert
                    onToggled: page.model.enableLiveStreamingInsert = checked
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                title: "Zwischenablage wiederherstellen"
                subtitle: "Stellt kopierte Inhalte nach dem Einfügen wieder her."
                SettingsSwitch {
                    objectName: "restoreClipboardSwitch"
                    checked: page.model.restoreClipboard
                    onToggled: page.model.restoreClipboard = checked
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                title: "Markierten Text per Sprache bearbeiten"
                subtitle: "Text markieren und z. B. „Kürzer“, „Freundlicher“ oder „Auf Englisch“ sagen."
                SettingsSwitch {
                    objectName: "commandModeSwitch"
                    checked: page.model.enableCommandMode
                    onToggled: page.model.enableCommandMode = checked
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                id: hudRow
                title: "Diktat-Anzeige"
                Row {
                    spacing: 6
                    Repeater {
                        model: page.model.hudPositionChips
                        QVMacChip {
                            objectName: "hudPositionChip" + index
                            title: modelData.title
                            selected: modelData.selected
                            onField: true
                            onClicked: page.model.chooseHudPosition(index)
                        }
                    }
                }
                // The preview button stands where the subtitle would.
                leading: AbstractButton {
                    id: previewButton
                    objectName: "hudPreviewButton"
                    QVFocusRing { cornerRadius: 6 }
                    text: page.model.hudPreviewTitle
                    contentItem: Text {
                        text: previewButton.text
                        font: Fonts.system(12)
                        color: Theme.ink3
                    }
                    onClicked: page.model.toggleHudPreview()
                }
            }
        }

        // ---- Datenschutz
        SettingsSection {
            objectName: "privacySection"
            title: "Datenschutz"
            SettingsRow {
                title: "Audio aufbewahren (optional)"
                subtitle: page.model.retentionSubtitle
                Row {
                    spacing: 6
                    Repeater {
                        model: page.model.retentionChips
                        QVMacChip {
                            objectName: "retentionChip" + index
                            title: modelData.title
                            selected: modelData.selected
                            onField: true
                            onClicked: page.model.chooseRetention(index)
                        }
                    }
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                title: "Automatische App- & Browser-Erkennung"
                subtitle: "Liest lokal App-Name und Fenstertitel für den passenden Stil (z. B. Chat vs. Mail) – niemals gespeichert oder gesendet."
                Text { text: "Aktiv"; font: Fonts.system(13); color: Theme.ink3 }
            }
        }

        // ---- Synchronisation
        SettingsSection {
            objectName: "syncSection"
            title: "Synchronisation"
            heading: QVMonoLine {
                objectName: "syncDestination"
                caption: true
                text: page.model.syncDestinationLabel
                color: Theme.ink3
            }
            SettingsRow {
                title: "Wörterbuch, Textbausteine & Profile über deinen Sync-Ordner abgleichen"
                subtitle: "Direkt über deinen eigenen Cloud-Ordner (z. B. Nextcloud, Dropbox oder Syncthing) – ohne eigene Server, niemals Audio oder Verlauf."
                SettingsSwitch {
                    objectName: "syncSwitch"
                    checked: page.model.enableSync
                    onToggled: page.model.enableSync = checked
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16; visible: proposedRow.visible }
            SettingsRow {
                id: proposedRow
                objectName: "proposedFolderRow"
                visible: page.model.proposedFolder.length > 0
                height: visible ? implicitHeight : 0
                title: page.model.proposedFolderText
                subtitle: "Erst nach deiner Bestätigung wird dieser Ordner abgeglichen. Er kann mit anderen geteilt sein."
                QVMacButton {
                    objectName: "confirmFolderButton"
                    text: "Verwenden"
                    kind: "secondary"
                    compact: true
                    onClicked: page.model.confirmProposedFolder()
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                id: syncStatusRow
                objectName: "syncStatusRow"
                leading: Text {
                    objectName: "syncStatus"
                    width: syncStatusRow.width - 250
                    text: page.model.syncStatusText
                    font: Fonts.system(12.5)
                    color: Theme.ink2
                    elide: Text.ElideRight
                }
                Row {
                    spacing: 8
                    QVMacButton {
                        objectName: "exportButton"
                        text: "Export"
                        kind: "quiet"
                        compact: true
                        enabled: !page.model.isTransferring
                        onClicked: page.model.exportBundle()
                    }
                    QVMacButton {
                        objectName: "importButton"
                        text: "Import"
                        kind: "quiet"
                        compact: true
                        enabled: !page.model.isTransferring
                        onClicked: page.model.importBundle()
                    }
                    QVMacButton {
                        objectName: "syncButton"
                        text: page.model.syncButtonTitle
                        kind: "primary"
                        compact: true
                        enabled: !page.model.isSyncing
                        onClicked: page.model.syncNow()
                    }
                }
            }
        }

        // ---- Hilfe & Support
        SettingsSection {
            objectName: "helpSection"
            title: "Hilfe & Support"
            SettingsRow {
                title: "Updates"
                subtitle: "Updates kommen über die Paketverwaltung deines Systems. Die Prüfung öffnet die Murvel-Webseite mit den Neuerungen für Linux."
                QVMacButton {
                    objectName: "updatesButton"
                    text: "Nach Updates suchen"
                    kind: "secondary"
                    compact: true
                    onClicked: page.model.checkForUpdates()
                }
            }
            QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
            SettingsRow {
                title: "Problem melden"
                subtitle: page.model.problemReportSubtitle
                QVMacButton {
                    objectName: "reportButton"
                    text: "Bericht öffnen"
                    kind: "secondary"
                    compact: true
                    onClicked: page.model.openProblemReport()
                }
            }
        }

        // ---- Erweitert
        Column {
            objectName: "advancedSection"
            width: parent.width
            spacing: 12
            AbstractButton {
                id: disclosure
                objectName: "advancedDisclosure"
                QVFocusRing { cornerRadius: 6 }
                width: parent.width
                implicitHeight: disclosureRow.implicitHeight + 8
                onClicked: page.model.showAdvanced = !page.model.showAdvanced
                contentItem: Item {
                    Row {
                        id: disclosureRow
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        SymbolImage {
                            objectName: "advancedChevron"
                            anchors.verticalCenter: parent.verticalCenter
                            name: page.model.advancedSymbol
                            size: 10
                            weight: 600
                            color: Theme.ink2
                        }
                        Text {
                            text: "Erweitert: Sprachmodelle & Speicher"
                            font: Fonts.system(13, 600)
                            color: Theme.ink2
                        }
                    }
                    QVMonoLine {
                        objectName: "speechPackMissing"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.speechPackMissing
                        caption: true
                        text: "SPRACHPAKET FEHLT"
                        color: Theme.red
                    }
                }
            }
            QVMacGroup {
                objectName: "advancedGroup"
                width: parent.width
                visible: page.model.advancedGroupVisible
                opacity: visible ? 1 : 0
                Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                SettingsRow {
                    title: "Lokale Sprachmodelle & Speicher"
                    subtitle: "Standardmäßig wählt Murvel automatisch das beste Modell für deinen Rechner."
                    QVMacButton {
                        objectName: "openModelsButton"
                        text: "Öffnen"
                        kind: "quiet"
                        compact: true
                        onClicked: page.model.openSpeechQuality()
                    }
                }
                QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
                SettingsRow {
                    title: "Einrichtung erneut starten"
                    subtitle: "Öffnet die Einführung mit Mikrofon- und Testdiktat."
                    QVMacButton {
                        objectName: "restartOnboardingButton"
                        text: "Starten"
                        kind: "quiet"
                        compact: true
                        onClicked: page.model.restartOnboarding()
                    }
                }
            }
        }
    }

    // Export and import: the state asks, the dialogs answer; a cancel answers nothing.
    FileDialog {
        id: exportDialog
        objectName: "exportDialog"
        fileMode: FileDialog.SaveFile
        onAccepted: page.model.exportBundleTo(selectedFile)
    }
    FileDialog {
        id: importDialog
        objectName: "importDialog"
        fileMode: FileDialog.OpenFile
        onAccepted: page.model.importBundleFrom(selectedFile)
    }
    Connections {
        target: page.model
        function onExportPanelRequested(proposedName, buttonTitle) {
            exportDialog.acceptLabel = buttonTitle
            exportDialog.currentFile = page.model.proposedExportFile(proposedName)
            exportDialog.open()
        }
        function onImportPanelRequested(buttonTitle) {
            importDialog.acceptLabel = buttonTitle
            importDialog.open()
        }
    }
}
