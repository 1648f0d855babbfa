import QtQuick
import Murvel 1.0

// The container of one page section's rows, stacked without spacing; the rows bring
// their own margins (and usually take the group's width), separated by QVMacDivider.
// A row narrower than the group sits in its middle.
Rectangle {
    id: group
    default property alias content: column.data

    radius: 12
    color: Theme.field
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: group.width
        spacing: 0

        // A column places its rows only vertically; the centring is ours, and it follows
        // rows added later (repeaters) and changes of either width.
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                const row = children[i]
                row.x = Qt.binding(() => (column.width - row.width) / 2)
            }
        }
    }
}
