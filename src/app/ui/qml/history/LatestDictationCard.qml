import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The newest dictation, enlarged: copy, restyle, correct (with the learned-word offer),
// transcribe again and the original text. Every change goes through the state.
Column {
    id: card
    required property HistoryPageModel vm
    objectName: "latestCard"
    topPadding: 6
    bottomPadding: 4
    spacing: 14

    QVMonoLine {
        objectName: "cardMeta"
        width: card.width
        text: card.vm.cardMeta
        caption: true
        color: Theme.ink3
    }

    TextEdit {
        id: cardText
        objectName: "cardText"
        visible: !card.vm.cardEditing
        width: card.width
        text: card.vm.cardText
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Medium", 23)
        color: Theme.ink
        selectionColor: Theme.fieldHover
        selectedTextColor: Theme.ink
        TextLineSpacing { document: cardText.textDocument; spacing: 4 }
    }

    EditorField {
        objectName: "cardEditor"
        visible: card.vm.cardEditing
        width: card.width
        multiline: true
        fill: Theme.field
        inset: 12
        textFont: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 18)
        minTextHeight: 72 - 24
        maxTextHeight: 150 - 24
        text: card.vm.editDraft
        onEdited: text => card.vm.editDraft = text
    }

    Rectangle {
        objectName: "learnedWordOffer"
        visible: card.vm.showLearnedWordOffer
        width: card.width
        implicitHeight: offerRow.implicitHeight + 20
        radius: 10
        color: Theme.field

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: offerRow.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: card.vm.learnedWordQuestion
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Fonts.system(13, Font.Medium)
            color: Theme.ink
        }
        Row {
            id: offerRow
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            QVMacButton {
                objectName: "learnedWordAccept"
                text: qsTr("Merken")
                kind: "primary"
                compact: true
                onClicked: card.vm.acceptLearnedWord()
            }
            QVMacButton {
                objectName: "learnedWordDismiss"
                text: qsTr("Nein")
                kind: "quiet"
                compact: true
                onClicked: card.vm.dismissLearnedWord()
            }
        }
    }

    Row {
        objectName: "cardEditActions"
        visible: card.vm.cardEditing
        spacing: 10
        QVMacButton {
            objectName: "cardSave"
            text: qsTr("Speichern")
            kind: "primary"
            compact: true
            onClicked: card.vm.saveCorrection()
        }
        QVMacButton {
            objectName: "cardCancel"
            text: qsTr("Abbrechen")
            kind: "quiet"
            compact: true
            onClicked: card.vm.cancelCorrection()
        }
    }

    Row {
        objectName: "cardActions"
        visible: !card.vm.cardEditing
        spacing: 10
        QVMacButton {
            objectName: "cardCopy"
            text: card.vm.cardCopyLabel
            symbol: card.vm.cardCopied ? "checkmark" : "doc.on.doc"
            kind: "secondary"
            compact: true
            onClicked: card.vm.copyRecord(card.vm.cardId)
        }
        QVMacButton {
            id: restyleButton
            objectName: "cardRestyle"
            text: card.vm.restyleLabel
            kind: "quiet"
            compact: true
            enabled: !card.vm.cardRestyling
            busy: card.vm.cardRestyling
            busyName: "cardRestyleProgress"
            onClicked: restyleMenu.popup(restyleButton, 0, restyleButton.height + 4)

            Menu {
                id: restyleMenu
                objectName: "restyleMenu"
                PlainMenuItem { objectName: "restyle:0"; text: card.vm.restylePresets[0].title; onTriggered: card.vm.restyle(0) }
                PlainMenuItem { objectName: "restyle:1"; text: card.vm.restylePresets[1].title; onTriggered: card.vm.restyle(1) }
                PlainMenuItem { objectName: "restyle:2"; text: card.vm.restylePresets[2].title; onTriggered: card.vm.restyle(2) }
                PlainMenuItem { objectName: "restyle:3"; text: card.vm.restylePresets[3].title; onTriggered: card.vm.restyle(3) }
                MenuSeparator {}
                PlainMenuItem { objectName: "restyle:4"; text: card.vm.restylePresets[4].title; onTriggered: card.vm.restyle(4) }
            }
        }
        QVMacButton {
            objectName: "cardCorrect"
            text: qsTr("Korrigieren")
            kind: "quiet"
            compact: true
            onClicked: card.vm.beginCorrection()
        }
        QVMacButton {
            objectName: "cardReprocess"
            visible: card.vm.cardHasAudio
            enabled: !card.vm.cardRestyling
            text: qsTr("Neu transkribieren")
            kind: "quiet"
            compact: true
            onClicked: card.vm.reprocess()
        }
        QVMacButton {
            objectName: "cardOriginal"
            visible: card.vm.cardHasOriginal
            text: card.vm.cardOriginalLabel
            kind: "quiet"
            compact: true
            onClicked: card.vm.toggleRaw(card.vm.cardId)
        }
    }

    Disclosure {
        width: card.width
        open: card.vm.cardRawExpanded

        Rectangle {
            objectName: "cardRaw"
            width: card.width
            implicitHeight: cardRawText.implicitHeight + 28
            height: implicitHeight
            radius: 10
            color: Theme.field
            Text {
                id: cardRawText
                x: 14
                y: 14
                width: parent.width - 28
                text: card.vm.cardRawText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Fonts.face("BricolageGrotesque-96ptExtraBold_Regular", 14)
                color: Theme.ink2
            }
        }
    }
}
