import QtQuick
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views

// The black pill of the heads-up display, drawn purely from the HUD model. In the idle
// phase it draws nothing; every click goes back to the model as a request.
Item {
    id: view
    property var hud: null
    property var controller: null

    readonly property int phase: hud ? hud.phase : Phase.Idle
    readonly property bool reduceMotion: Theme.reduceMotion
    readonly property bool writing: phase === Phase.Transcribing || phase === Phase.Refining
    readonly property bool hasToolTip: phase === Phase.Done || phase === Phase.LearnSuggestion || phase === Phase.Error
    readonly property string toolTipText: "Klicken, um den Text in Murvel anzupassen"
    // A change of phase moves the pill's parts to their new places rather than jumping;
    // not with reduced motion, and not while the pill itself comes or goes (it enters
    // at its final size with its own transition).
    readonly property bool layoutMotion: !reduceMotion && pill.opacity === 1
    readonly property int motionMs: 160

    implicitWidth: 404
    implicitHeight: 74

    Rectangle {
        id: pill
        objectName: "hudPill"
        readonly property bool shown: view.phase !== Phase.Idle

        anchors.centerIn: parent
        // The centre column takes the remaining width, so the pill takes the most it may.
        width: Math.min(392, Math.max(316, view.width))
        height: Math.max(52, row.implicitHeight + 22)
        radius: 16
        color: Theme.onBlack.background
        border.width: 1
        border.color: Theme.onBlack.border

        visible: opacity > 0
        opacity: shown ? 1 : 0
        scale: shown || view.reduceMotion ? 1 : 0.96
        Behavior on opacity { enabled: true; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
        Behavior on scale { enabled: !view.reduceMotion; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
        Behavior on height { enabled: view.layoutMotion; NumberAnimation { duration: view.motionMs; easing.type: Easing.OutQuad } }

        // Below the content, so that the dot and the buttons take their own clicks.
        MouseArea {
            id: pillArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            onClicked: if (view.hud) view.hud.clickPill()
            onExited: if (view.controller) view.controller.hideToolTip()
            onPositionChanged: if (view.controller) view.controller.hideToolTip()
        }
        Timer {
            interval: 700
            running: pillArea.containsMouse && view.hasToolTip && view.controller !== null
            onTriggered: view.controller.showToolTip(view.toolTipText,
                pillArea.mapToGlobal(pillArea.mouseX, pillArea.mouseY + 18))
        }

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            anchors.topMargin: 11
            anchors.bottomMargin: 11
            // The 14 pt between the parts belong to the indicator and to the status, so
            // that a status that comes or goes can open and close its space smoothly.
            spacing: 0

            // Left indicator.
            Item {
                objectName: "hudIndicator"
                Layout.alignment: Qt.AlignVCenter
                Layout.rightMargin: 14
                implicitWidth: view.phase === Phase.Recording || view.writing ? 8 : 13
                implicitHeight: implicitWidth
                visible: view.phase !== Phase.Idle
                Behavior on implicitWidth { enabled: view.layoutMotion; NumberAnimation { duration: view.motionMs; easing.type: Easing.OutQuad } }

                Rectangle {
                    objectName: "hudDot"
                    visible: view.phase === Phase.Recording || view.writing
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    color: view.phase === Phase.Recording ? Theme.orange : Theme.onBlack.ink3
                    Behavior on color { enabled: view.layoutMotion; ColorAnimation { duration: view.motionMs; easing.type: Easing.OutQuad } }

                    MouseArea {
                        // 24 by 24: the dot is small, its target is not.
                        anchors.fill: parent
                        anchors.margins: -8
                        enabled: view.phase === Phase.Recording
                        onClicked: view.hud.clickRecordingDot()
                    }
                }
                SymbolImage {
                    anchors.centerIn: parent
                    visible: view.phase === Phase.Done || view.phase === Phase.LearnSuggestion || view.phase === Phase.Error
                    size: 13
                    name: view.phase === Phase.Done ? "checkmark"
                        : view.phase === Phase.LearnSuggestion ? "text.book.closed"
                        : view.phase === Phase.Error ? "exclamationmark.triangle" : ""
                    weight: view.phase === Phase.Done ? 700 : 600
                    color: view.phase === Phase.Done ? Theme.onBlack.ink
                         : view.phase === Phase.LearnSuggestion ? Theme.orange : Theme.red
                }
            }

            // Centre content.
            Item {
                objectName: "hudCentre"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: centre.implicitHeight

                ColumnLayout {
                    id: centre
                    width: parent.width
                    spacing: view.phase === Phase.Recording ? 5 : 2
                    Behavior on spacing { enabled: view.layoutMotion; NumberAnimation { duration: view.motionMs; easing.type: Easing.OutQuad } }

                    Text {
                        objectName: "hudCaption"
                        // Read by screen readers, and by the desktop tests.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        visible: view.phase !== Phase.Idle && view.phase !== Phase.Error
                        text: {
                            if (!view.hud) return ""
                            switch (view.phase) {
                            case Phase.Recording: return view.hud.destination
                            case Phase.Transcribing:
                            case Phase.Refining: return "SCHREIBT"
                            case Phase.Done: return view.hud.doneCaption
                            case Phase.LearnSuggestion: return "KORREKTUR · WÖRTERBUCH"
                            default: return ""
                            }
                        }
                        font: view.phase === Phase.Recording ? Fonts.face("JetBrainsMono-Regular", 10.5, 0.4)
                            : view.writing ? Fonts.face("JetBrainsMonoRoman-Medium", 10.5, 0.5)
                            : Fonts.face("JetBrainsMono-Regular", 10, 0.45)
                        color: view.phase === Phase.Recording ? Theme.onBlack.ink2
                             : view.writing ? Theme.onBlack.ink
                             : view.phase === Phase.LearnSuggestion ? Theme.orange : Theme.onBlack.ink3
                        Behavior on color { enabled: view.layoutMotion; ColorAnimation { duration: view.motionMs; easing.type: Easing.OutQuad } }
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }

                    LiveWaveformBars {
                        visible: view.phase === Phase.Recording
                        Layout.preferredHeight: 16
                        bars: view.hud ? view.hud.spectrumBars : []
                    }

                    Text {
                        objectName: "hudDetail"
                        Layout.fillWidth: true
                        visible: view.writing || view.phase === Phase.Done || view.phase === Phase.LearnSuggestion
                        text: !view.hud ? ""
                            : view.writing ? view.hud.destination
                            : view.phase === Phase.Done ? view.hud.preview
                            : view.phase === Phase.LearnSuggestion ? view.hud.learnedWordLine : ""
                        font: view.writing ? Fonts.face("JetBrainsMono-Regular", 10, 0.4)
                                           : Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 13)
                        color: view.writing ? Theme.onBlack.ink3 : Theme.onBlack.ink
                        textFormat: Text.PlainText
                        wrapMode: Text.NoWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }

                    Text {
                        objectName: "hudError"
                        // Read by screen readers, and by the desktop tests.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        visible: view.phase === Phase.Error
                        text: view.hud ? view.hud.errorMessage : ""
                        font: Fonts.system(12, 500)
                        color: Theme.red
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }

            // Right status, with the space before it; its width moves, the centre follows.
            Item {
                id: status
                objectName: "hudStatus"
                readonly property bool present: view.phase === Phase.Recording || view.phase === Phase.LearnSuggestion
                property real shownWidth: present ? statusRow.implicitWidth + 14 : 0
                Behavior on shownWidth { enabled: view.layoutMotion; NumberAnimation { duration: view.motionMs; easing.type: Easing.OutQuad } }
                Layout.fillHeight: true
                implicitHeight: statusRow.implicitHeight
                Layout.preferredWidth: shownWidth
                Layout.minimumWidth: shownWidth
                Layout.maximumWidth: shownWidth
                clip: true

                RowLayout {
                    id: statusRow
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    visible: status.present

                    Text {
                        visible: view.phase === Phase.Recording
                        text: view.hud ? view.hud.recordingLabel : ""
                        font: Fonts.face("JetBrainsMonoRoman-Medium", 10.5, 0.5)
                        color: Theme.orange
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "hudTimer"
                        visible: view.phase === Phase.Recording
                        text: view.hud ? view.hud.timerText : ""
                        font: Fonts.face("JetBrainsMono-Regular", 11)
                        color: Theme.onBlack.ink
                        textFormat: Text.PlainText
                    }

                    // "Merken": accept the learned word.
                    Rectangle {
                        objectName: "hudAccept"
                        visible: view.phase === Phase.LearnSuggestion
                        implicitWidth: acceptLabel.implicitWidth + 20
                        implicitHeight: acceptLabel.implicitHeight + 10
                        radius: height / 2
                        color: Theme.onBlack.ink
                        Text {
                            id: acceptLabel
                            anchors.centerIn: parent
                            text: "Merken"
                            font: Fonts.system(11.5, 600)
                            color: Theme.onBlack.background
                            textFormat: Text.PlainText
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.hud.clickAcceptLearnedWord()
                        }
                    }
                    Item {
                        objectName: "hudDismiss"
                        visible: view.phase === Phase.LearnSuggestion
                        implicitWidth: 22
                        implicitHeight: 22
                        SymbolImage {
                            anchors.centerIn: parent
                            name: "xmark"
                            size: 10
                            weight: 700
                            color: Theme.onBlack.ink3
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.hud.clickDismissLearnedWord()
                        }
                    }
                }
            }
        }
    }
}
