import QtQuick

// Shows its content while `open`, growing and shrinking with a short ease-out (0.16 s);
// with `animated` off it opens and closes at once.
Item {
    id: disclosure
    property bool open: false
    property bool animated: true
    default property alias content: holder.data

    clip: true
    implicitWidth: holder.childrenRect.width
    implicitHeight: open ? holder.childrenRect.height : 0
    height: implicitHeight
    visible: open || height > 0

    Behavior on implicitHeight {
        enabled: disclosure.animated
        NumberAnimation { duration: 160; easing.type: Easing.OutQuad }
    }

    Item {
        id: holder
        width: disclosure.width
    }
}
