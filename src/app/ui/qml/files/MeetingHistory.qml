import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The stored meetings, searchable; a row selects its meeting, the bin deletes it at once.
ColumnLayout {
    id: history
    objectName: "meetingHistory"
    required property FilesPageModel model
    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        QVMacSectionTitle { objectName: "historyTitle"; text: history.model.historyTitle }
        Item { Layout.fillWidth: true }
        Rectangle {
            implicitWidth: search.implicitWidth + 20
            implicitHeight: search.implicitHeight + 10
            radius: 10
            color: Theme.field
            RowLayout {
                id: search
                x: 10
                y: 5
                spacing: 6
                SymbolImage { name: "magnifyingglass"; size: 11.5; color: Theme.ink3 }
                TextField {
                    objectName: "meetingSearch"
                    Layout.preferredWidth: 210
                    placeholderText: qsTr("Meetings durchsuchen …")
                    text: history.model.meetingSearchQuery
                    onTextEdited: history.model.meetingSearchQuery = text
                    font: Fonts.system(12.5)
                    color: Theme.ink
                    padding: 0
                    background: null
                }
                AbstractButton {
                    objectName: "clearSearch"
                    QVFocusRing { cornerRadius: 6 }
                    visible: history.model.meetingSearchQuery !== ""
                    implicitWidth: clearSymbol.implicitWidth
                    implicitHeight: clearSymbol.implicitHeight
                    contentItem: SymbolImage { id: clearSymbol; name: "xmark.circle.fill"; size: 11.5; color: Theme.ink3 }
                    onClicked: history.model.meetingSearchQuery = ""
                }
            }
        }
    }
    QVMacDivider { Layout.fillWidth: true }
    Repeater {
        model: history.model.historyRows
        delegate: ColumnLayout {
            id: row
            required property var modelData
            required property int index
            objectName: "historyRow" + index
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 10
                AbstractButton {
                    objectName: "select"
                    QVFocusRing { cornerRadius: 6 }
                    Layout.fillWidth: true
                    implicitHeight: label.implicitHeight
                    onClicked: history.model.selectMeeting(row.modelData.id)
                    contentItem: RowLayout {
                        id: label
                        spacing: 10
                        Rectangle {
                            objectName: "highlightMark"
                            width: 6
                            height: 6
                            radius: 3
                            color: row.modelData.highlighted ? Theme.orange : "transparent"
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
                                objectName: "rowTitle"
                                Layout.fillWidth: true
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: Fonts.system(13.5, row.modelData.highlighted ? 600 : 500)
                                color: Theme.ink
                            }
                            Text {
                                visible: row.modelData.subtitle !== ""
                                Layout.fillWidth: true
                                text: row.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: Fonts.system(12)
                                color: Theme.ink3
                            }
                        }
                        QVMonoLine { caption: true; text: row.modelData.clock; color: Theme.ink3 }
                    }
                }
                AbstractButton {
                    objectName: "delete"
                    QVFocusRing { cornerRadius: 6 }
                    implicitWidth: bin.implicitWidth
                    implicitHeight: bin.implicitHeight
                    contentItem: SymbolImage { id: bin; name: "trash"; size: 11.5; color: Theme.ink3 }
                    onClicked: history.model.deleteMeeting(row.modelData.id)
                }
            }
            QVMacDivider { Layout.fillWidth: true }
        }
    }
    Text {
        objectName: "noMatch"
        visible: history.model.historyRows.length === 0
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        text: history.model.noMatchText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Fonts.system(13)
        color: Theme.ink3
    }
}
