import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The history page ("Verlauf"): the head, the permissions notice, the latest-dictation
// card or the empty state, then the day groups. The groups are a list view over the
// model's rows, so a long history scrolls and filters without building every row.
Item {
    id: page
    required property HistoryPageModel model
    objectName: "historyPage"

    ListView {
        id: list
        readonly property HistoryPageModel vm: page.model
        readonly property real columnWidth: Math.min(740, Math.max(0, width - 96))
        readonly property real sideMargin: (width - columnWidth) / 2

        objectName: "historyList"
        anchors.fill: parent
        clip: true
        topMargin: 44
        bottomMargin: 56
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        model: vm.rows
        currentIndex: -1

        // The page opens at its top (heading, search, newest dictation). The header and the
        // rows grow after the first layout (fonts, line spacing, the card); until the user
        // scrolls, the view stays at the top instead of keeping the first row in place.
        property bool userScrolled: false
        onMovementStarted: userScrolled = true
        onContentHeightChanged: if (!userScrolled) Qt.callLater(list.toTop)
        onOriginYChanged: if (!userScrolled) Qt.callLater(list.toTop)
        Component.onCompleted: Qt.callLater(list.toTop)
        function toTop() {
            if (!userScrolled) contentY = originY - topMargin
        }

        header: Item {
            width: list.width
            implicitHeight: headColumn.implicitHeight

            Column {
                id: headColumn
                x: list.sideMargin
                width: list.columnWidth
                spacing: 26
                bottomPadding: list.vm.rows.count > 0 ? 26 : 0

                HistoryHeader { width: parent.width; vm: list.vm }
                PermissionsNotice {
                    width: parent.width
                    vm: list.vm
                    visible: list.vm.showPermissionsNotice
                }
                HistoryEmptyState {
                    width: parent.width
                    vm: list.vm
                    visible: list.vm.isEmpty
                }
                Column {
                    visible: list.vm.hasCard
                    width: parent.width
                    LatestDictationCard { width: parent.width; vm: list.vm }
                    QVMacDivider { width: parent.width }
                }
            }
        }

        delegate: Item {
            id: rowItem
            required property string key
            required property string kind
            required property string title
            required property bool firstGroup
            required property string recordId
            required property string text
            required property string rawText
            required property string meta
            required property bool hasOriginal
            required property bool rawExpanded
            required property string originalLabel
            required property bool copied

            objectName: "row:" + key
            width: list.width
            implicitHeight: loader.item ? loader.item.implicitHeight : 0

            Loader {
                id: loader
                x: list.sideMargin
                width: list.columnWidth
                sourceComponent: rowItem.kind === "header" ? groupTitle : recordRow
            }

            Component {
                id: groupTitle
                Column {
                    topPadding: rowItem.firstGroup ? 0 : 26
                    bottomPadding: 12
                    QVMonoLine {
                        objectName: "groupTitle"
                        text: rowItem.title
                        color: Theme.ink3
                    }
                }
            }
            Component {
                id: recordRow
                HistoryRecordRow {
                    vm: list.vm
                    recordId: rowItem.recordId
                    text: rowItem.text
                    rawText: rowItem.rawText
                    meta: rowItem.meta
                    hasOriginal: rowItem.hasOriginal
                    rawExpanded: rowItem.rawExpanded
                    originalLabel: rowItem.originalLabel
                    copied: rowItem.copied
                }
            }
        }
    }
}
