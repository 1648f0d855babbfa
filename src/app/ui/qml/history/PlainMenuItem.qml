import QtQuick
import QtQuick.Controls.Basic
import Murvel 1.0

// A menu item whose title is shown as plain text (mode names are the user's).
MenuItem {
    id: item
    contentItem: Text {
        leftPadding: item.indicator && item.checkable ? item.indicator.width + item.spacing : 0
        text: item.text
        textFormat: Text.PlainText
        font: Fonts.system(13)
        color: item.enabled ? Theme.ink : Theme.ink4
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
