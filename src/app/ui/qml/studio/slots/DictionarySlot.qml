import QtQuick
import Murvel.Views

// The page of the tab Dictionary, made anew each time the tab is selected.
Item {
    id: slot
    required property MurvelAppState appState


    EmptyPage { anchors.fill: parent }
}
