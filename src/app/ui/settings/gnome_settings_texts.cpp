/*
 * Maps the session and the shortcut's state to what the GNOME rows show. The functions keep no
 * state, so equal input gives equal rows. GnomeSettingsModel reads a row's texts and also obeys
 * its buttonEnabled: createShortcut() does nothing while that is false.
 */
#include "app/ui/settings/gnome_settings_texts.h"

namespace murvel::settingstexts {

bool gnomeRowsVisible(const desktop::SessionInfo& session) {
  return session.type == desktop::SessionType::wayland && session.family == desktop::DesktopFamily::gnome;
}

GnomeShortcutRow gnomeShortcutRow(GnomeShortcutState state) {
  switch (state) {
    case GnomeShortcutState::absent:
      return {"GNOME meldet Murvel keine Tasten. Ein eigener GNOME-Tastaturbefehl mit Strg + Alt + Leertaste "
              "startet und beendet das Diktat; Halten zum Sprechen geht damit nicht.",
              "Anlegen", true};
    // One row for both states: whether just created or found, there is nothing left to create, so
    // the button is off.
    case GnomeShortcutState::created:
    case GnomeShortcutState::alreadyThere:
      return {"Angelegt: Strg + Alt + Leertaste startet und beendet das Diktat. Ändern lässt er sich in den "
              "GNOME-Einstellungen unter Tastatur.",
              "Angelegt", false};
    case GnomeShortcutState::keysTaken:
      return {"Strg + Alt + Leertaste gehört in GNOME schon zu einem anderen Befehl. Murvel ändert ihn nicht: Lege "
              "in den GNOME-Einstellungen unter Tastatur einen Befehl „murvel --start-dictation“ mit anderen Tasten an.",
              "Anlegen", false};
    case GnomeShortcutState::noSchema:
      return {"Auf diesem System fehlen die GNOME-Einstellungen für eigene Tastaturbefehle.", "Anlegen", false};
    // Like absent, this leaves the button on, so a click tries again.
    case GnomeShortcutState::failed:
      return {"Der Tastaturbefehl ließ sich nicht anlegen. Versuche es noch einmal oder lege ihn in den "
              "GNOME-Einstellungen unter Tastatur an.",
              "Anlegen", true};
  }
  // Reached only by a value outside the enumerators; it gives empty texts and a disabled button.
  return {};
}

std::string mutterOptInSubtitle(bool pending) {
  std::string text =
      "Erweitert: Murvel fügt Text über eine interne Schnittstelle von GNOME ein, ohne jedes Mal zu fragen, und "
      "stellt danach die Zwischenablage wieder her. Sie kann nach einem GNOME-Update aufhören zu funktionieren, und "
      "GNOME zeigt das Symbol für Fernsteuerung, solange sie aktiv ist.";
  // The leading space separates this sentence from the full stop before it.
  if (pending) text += " Gilt ab dem nächsten Start von Murvel.";
  return text;
}

}  // namespace murvel::settingstexts
