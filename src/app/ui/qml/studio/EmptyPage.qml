import QtQuick
import Murvel 1.0

// What a page slot shows until its page exists.
Rectangle {
    objectName: "emptyPage"
    color: Theme.surface
}
