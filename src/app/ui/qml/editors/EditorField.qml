import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import "qrc:/murvel/qml"

// A text field of the editor forms on the page surface. Single-line, or growing from
// `minLines` to `maxLines` and scrolling beyond. Shows and takes plain text only; `edited`
// reports what the user typed (never a change made by the model).
Rectangle {
    id: field
    property string text
    property string placeholder
    property bool multiline: false
    property int minLines: 2
    property int maxLines: 4
    property bool mono: false
    property real fontSize: mono ? 12 : 13
    property color fill: Theme.surface
    property real inset: 10
    property font textFont: mono ? Fonts.face("JetBrainsMono-Regular", fontSize) : Fonts.system(fontSize)
    // The height of the text area without the inset; by default from the line counts.
    property real minTextHeight: metrics.height * minLines
    property real maxTextHeight: metrics.height * maxLines
    readonly property Item input: multiline ? area : line
    signal edited(string text)

    radius: 10
    color: fill
    implicitWidth: 200
    implicitHeight: multiline
        ? Math.min(Math.max(area.contentHeight, minTextHeight), maxTextHeight) + 2 * inset
        : line.implicitHeight

    FontMetrics { id: metrics; font: field.textFont }

    TextField {
        id: line
        objectName: "input"
        visible: !field.multiline
        anchors.fill: parent
        leftPadding: field.inset; rightPadding: field.inset; topPadding: field.inset; bottomPadding: field.inset
        background: null
        font: field.textFont
        color: Theme.ink
        placeholderText: field.placeholder
        placeholderTextColor: Theme.ink4
        text: field.text
        onTextEdited: field.edited(text)
    }

    Flickable {
        id: flick
        visible: field.multiline
        anchors.fill: parent
        anchors.margins: field.inset
        contentWidth: width
        contentHeight: area.contentHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        TextArea.flickable: TextArea {
            id: area
            objectName: "input"
            // Tab goes on to the next control instead of typing a tab character.
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            padding: 0
            background: null
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: field.textFont
            color: Theme.ink
            placeholderText: field.placeholder
            placeholderTextColor: Theme.ink4
            text: field.text
            onTextChanged: if (field.multiline && text !== field.text) field.edited(text)
        }
    }
}
