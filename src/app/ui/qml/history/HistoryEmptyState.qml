import QtQuick
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// In place of the card and the groups: the first-use text with a test dictation, or
// "Keine Treffer" after a search or filter without results.
Column {
    id: empty
    required property HistoryPageModel vm
    objectName: "emptyState"
    topPadding: 44
    bottomPadding: 44
    spacing: 14

    Text {
        objectName: "emptyTitle"
        text: empty.vm.emptyTitle
        textFormat: Text.PlainText
        font: Fonts.face("BricolageGrotesque-96ptExtraBold_Bold", 24)
        color: Theme.ink
    }
    Text {
        objectName: "emptyText"
        width: Math.min(460, empty.width)
        text: empty.vm.emptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Fonts.system(14)
        color: Theme.ink2
    }
    Item {
        visible: empty.vm.showTestDictationButton
        width: testButton.implicitWidth
        height: testButton.implicitHeight + 4
        QVMacButton {
            id: testButton
            objectName: "testDictation"
            y: 4
            text: empty.vm.testDictationLabel
            kind: "primary"
            onClicked: empty.vm.toggleDictation()
        }
    }
}
