import QtQuick
import QtQuick.Window

// A system symbol, drawn in one colour from the bundled icon set. `size` is the point
// size of the font the symbol stands in; `weight` 400 regular ... 700 bold.
Image {
    id: root
    property string name
    property color color: "black"
    property int weight: 400
    property real size: 13

    width: size
    height: size
    // Rendered at the screen's pixel density and shown at the symbol's size.
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio), Math.ceil(size * Screen.devicePixelRatio))
    fillMode: Image.PreserveAspectFit
    smooth: true
    cache: true
    source: name === "" ? ""
        : "image://symbol/" + name + "?color=" + encodeURIComponent(root.color.toString()) + "&weight=" + weight
}
