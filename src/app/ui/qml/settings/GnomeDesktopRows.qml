import QtQuick
import Murvel 1.0
import Murvel.Views
import "qrc:/murvel/qml"

// The general section's rows for a GNOME Wayland session: the custom shortcut and the
// opt-in for pasting through GNOME's own interface. Hidden elsewhere.
QVMacGroup {
    id: rows
    objectName: "gnomeDesktopRows"
    required property GnomeSettingsModel model
    visible: model.rowsVisible

    SettingsRow {
        objectName: "gnomeShortcutRow"
        title: "GNOME-Tastaturbefehl"
        subtitle: rows.model.shortcutSubtitle
        QVMacButton {
            objectName: "createShortcut"
            text: rows.model.shortcutButtonTitle
            enabled: rows.model.shortcutButtonEnabled
            compact: true
            onClicked: rows.model.createShortcut()
        }
    }
    QVMacDivider { width: parent ? parent.width : 0; inset: 16 }
    SettingsRow {
        objectName: "mutterRemoteDesktopRow"
        title: "Einfügen ohne Rückfrage"
        subtitle: rows.model.mutterSubtitle
        SettingsSwitch {
            objectName: "mutterSwitch"
            checked: rows.model.mutterRemoteDesktop
            onToggled: rows.model.mutterRemoteDesktop = checked
        }
    }
}
