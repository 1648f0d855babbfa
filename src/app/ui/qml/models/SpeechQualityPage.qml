import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The speech-quality page: the speech model, the text engines and the quality check.
Item {
    id: page
    objectName: "speechQualityPage"
    required property SpeechQualityPageModel model

    SettingsPageFrame {
        anchors.fill: parent
        title: "Sprachqualität"
        subtitle: "Alles läuft direkt auf deinem Rechner – blitzschnell, offline und ohne Cloud."

        SettingsSection {
            objectName: "speechSection"
            title: "Spracherkennung"
            Item {
                id: speechRowItem
                objectName: "speechRow"
                width: parent ? parent.width : 600
                implicitHeight: Math.max(speechTitles.implicitHeight, speechControl.height) + 32
                Column {
                    id: speechTitles
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: speechControl.left
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        width: parent.width
                        text: "Murvel Spracherkennung"
                        font: Fonts.system(14.5, 600)
                        color: Theme.ink
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "Deutsch & Englisch (automatisch) · Offline auf diesem Rechner"
                        font: Fonts.system(12.5)
                        color: Theme.ink2
                    }
                }
                Row {
                    id: speechControl
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    ModelProgressBlock {
                        objectName: "speechProgress"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.speechControl === SpeechQualityPageModel.Progress
                        value: page.model.speechProgress
                        text: page.model.speechProgressText
                    }
                    QVMacButton {
                        objectName: "speechCancelButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.speechControl === SpeechQualityPageModel.Progress
                        text: "Abbrechen"
                        compact: true
                        onClicked: page.model.cancelSpeechDownload()
                    }
                    // The whole message, wrapped: a cause cut short helps nobody.
                    Text {
                        objectName: "speechFailure"
                        // Read by screen readers, and by the desktop tests.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.speechControl === SpeechQualityPageModel.Failed
                        width: Math.min(implicitWidth, Math.max(160, speechRowItem.width * 0.4))
                        text: page.model.speechMessage
                        font: Fonts.system(11.5)
                        color: Theme.red
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                    }
                    QVMacButton {
                        objectName: "speechRetryButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.speechControl === SpeechQualityPageModel.Failed
                        text: "Erneut versuchen"
                        kind: "primary"
                        compact: true
                        onClicked: page.model.downloadSpeechModel()
                    }
                    Text {
                        objectName: "speechReady"
                        visible: page.model.speechControl === SpeechQualityPageModel.Ready
                        text: "Bereit"
                        font: Fonts.system(13.5)
                        color: Theme.ink3
                    }
                    ModelBusyLine {
                        objectName: "speechBusy"
                        visible: page.model.speechControl === SpeechQualityPageModel.Busy
                        fontSize: 12.5
                    }
                    QVMacButton {
                        objectName: "speechLoadButton"
                        visible: page.model.speechControl === SpeechQualityPageModel.LoadButton
                        text: "Laden (~670 MB)"
                        kind: "primary"
                        compact: true
                        onClicked: page.model.downloadSpeechModel()
                    }
                }
            }
        }

        SettingsSection {
            objectName: "engineSection"
            title: "Textglättung"
            Repeater {
                model: page.model.primaryRows
                Column {
                    width: parent ? parent.width : 600
                    QVMacDivider { width: parent ? parent.width : 0; inset: 16; visible: index > 0 }
                    EngineRow { engine: modelData; pageModel: page.model }
                }
            }
            // The disclosure sits at the leading edge of a full-width line.
            Item {
                width: parent ? parent.width : 600
                implicitHeight: moreOptions.implicitHeight
                AbstractButton {
                    id: moreOptions
                    objectName: "moreOptions"
                    QVFocusRing { cornerRadius: 6 }
                    x: 16
                    implicitWidth: moreRow.implicitWidth
                    implicitHeight: moreRow.implicitHeight + 16
                    onClicked: page.model.showMoreOptions = !page.model.showMoreOptions
                    contentItem: Item {
                        Row {
                            id: moreRow
                            y: 4
                            spacing: 5
                            SymbolImage {
                                objectName: "moreOptionsChevron"
                                anchors.verticalCenter: parent.verticalCenter
                                name: page.model.moreOptionsSymbol
                                size: 9.5
                                weight: 600
                                color: Theme.ink3
                            }
                            Text {
                                objectName: "moreOptionsTitle"
                                text: page.model.moreOptionsTitle
                                font: Fonts.system(12.5, 500)
                                color: Theme.ink3
                            }
                        }
                    }
                }
            }
            Column {
                objectName: "furtherEngines"
                width: parent ? parent.width : 600
                visible: page.model.furtherVisible
                Repeater {
                    model: page.model.furtherRows
                    Column {
                        width: parent ? parent.width : 600
                        QVMacDivider { width: parent ? parent.width : 0; inset: 16; visible: index > 0 }
                        EngineRow { engine: modelData; pageModel: page.model }
                    }
                }
            }
        }

        SettingsSection {
            objectName: "benchmarkSection"
            title: "Qualität prüfen"
            Column {
                width: parent ? parent.width - 32 : 600
                topPadding: 16
                bottomPadding: 16
                spacing: 14
                Item {
                    width: parent.width
                    implicitHeight: Math.max(benchTitles.implicitHeight, startButton.implicitHeight)
                    Column {
                        id: benchTitles
                        anchors.left: parent.left
                        anchors.right: startButton.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text { text: "Beispiele direkt testen"; font: Fonts.system(14, 600); color: Theme.ink }
                        Text {
                            width: parent.width
                            text: "Prüft deine aktive Auswahl an Beispielen für Deutsch, Englisch und Befehlsmodus."
                            font: Fonts.system(12.5)
                            color: Theme.ink2
                            wrapMode: Text.WordWrap
                        }
                    }
                    QVMacButton {
                        id: startButton
                        objectName: "benchmarkButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.model.benchmarkButtonTitle
                        kind: "primary"
                        compact: true
                        enabled: !page.model.isBenchmarking
                        onClicked: page.model.startBenchmark()
                    }
                }
                QVMacDivider {
                    objectName: "benchmarkDivider"
                    width: parent.width
                    visible: page.model.benchmarkResults.length > 0
                }
                Column {
                    objectName: "benchmarkResults"
                    width: parent.width
                    visible: page.model.benchmarkResults.length > 0
                    spacing: 12
                    Repeater {
                        model: page.model.benchmarkResults
                        Column {
                            objectName: "result" + index
                            width: parent.width
                            spacing: 4
                            Item {
                                width: parent.width
                                implicitHeight: resultLabel.implicitHeight
                                QVMonoLine { id: resultLabel; objectName: "label"; caption: true; text: modelData.label; color: Theme.ink2 }
                                QVMonoLine { objectName: "time"; anchors.right: parent.right; caption: true; text: modelData.time; color: Theme.ink3 }
                            }
                            Text {
                                width: parent.width
                                text: modelData.input
                                font: Fonts.system(12)
                                color: Theme.ink3
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                objectName: "output"
                                width: parent.width
                                text: modelData.output
                                font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 14.5)
                                color: Theme.ink
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }
    }
}
