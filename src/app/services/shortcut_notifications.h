// The notifications of the system shortcuts: the D-Bus service and the command line post
// them; the application state observes them from its bootstrap on, so a toggle that
// arrives earlier has no effect, and the compositor-binding hotkey source observes the
// hotkey's. The shell makes one and hands it to each; a test builds as many as it needs.
#pragma once

#include <QObject>

namespace murvel {

class ShortcutNotifications : public QObject {
  Q_OBJECT

public:
  void postToggleDictation() { emit toggleDictationPosted(); }
  void postToggleMeeting() { emit toggleMeetingPosted(); }
  // The hotkey's press or release, from a compositor binding.
  void postHotkey(bool press) { emit hotkeyPosted(press); }
  // The hotkey is held alone: sent at the press and with each key repeat.
  void postHotkeyHeld() { emit hotkeyHeldPosted(); }

signals:
  void toggleDictationPosted();
  void toggleMeetingPosted();
  void hotkeyPosted(bool press);
  void hotkeyHeldPosted();
};

}  // namespace murvel
