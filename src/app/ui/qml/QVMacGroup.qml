import QtQuick
import Murvel 1.0

// The container of one page section's rows, stacked without spacing; the rows bring
// their own margins (and usually take the group's width), separated by QVMacDivider.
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
    }
}
