import QtQuick
import Murvel.Views

// The first-run wizard, in place of the whole studio while onboarding is pending.
Item {
    id: slot
    required property MurvelAppState appState

    EmptyPage { anchors.fill: parent }
}
