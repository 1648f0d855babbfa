// The system shortcuts on the session bus: the interface app.murvel.Murvel.Shortcuts of the
// running instance, and the command-line switches that a desktop keyboard shortcut runs.
//
//   --start-dictation   starts a dictation, or stops the running one (StartDictation)
//   --toggle-meeting    starts or stops a meeting recording (ToggleMeeting)
//   --hotkey-pressed    the dictation hotkey went down (HotkeyPressed), and
//   --hotkey-released   it went up again (HotkeyReleased): what the compositor bindings
//                       of a Wayland desktop without a shortcut portal run; the bindings
//                       for sway call HotkeyHeld instead of HotkeyPressed, at the press and
//                       again with each key repeat while the key is held alone
//   --latest-dictation  prints the final text of the newest saved dictation; reads the
//                       saved workspace itself and needs no running instance
//
// The running instance answers LatestDictation from its history in memory: parsing the
// whole workspace file would hold its window for as long.
//
// The toggles and the hotkey calls only post the shortcut notifications given; the application state
// acts on them from its bootstrap on. Running them never brings a window to the front.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QPointer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/workspace/workspace_data.h"

namespace murvel {

class MurvelAppState;
class ShortcutNotifications;

class ShortcutsAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "app.murvel.Murvel.Shortcuts")

public:
  static constexpr const char* kInterface = "app.murvel.Murvel.Shortcuts";
  // `object` is the bus object that exports it (MurvelBusService::object()); the calls
  // are posted on `notifications`, which outlives it.
  ShortcutsAdaptor(QObject* object, ShortcutNotifications& notifications);
  // LatestDictation answers from `state`'s history from now on; without a state (or once
  // it is gone) it reads the saved workspace.
  void answerLatestFrom(const MurvelAppState* state);

public slots:
  void StartDictation();
  void ToggleMeeting();
  void HotkeyPressed();
  void HotkeyHeld();
  void HotkeyReleased();
  QString LatestDictation();

private:
  ShortcutNotifications& notifications_;
  QPointer<const QObject> state_;  // the MurvelAppState
};

namespace shortcuts {

// The final text of the newest record of `workspace`, or the empty text.
std::string latestDictationOf(const MurvelWorkspaceData& workspace);

// The same of the saved workspace; a fresh store on the given file (default: the
// workspace file).
std::string latestDictation(const std::optional<std::filesystem::path>& workspaceFile = std::nullopt);

// Calls `method` of the Shortcuts interface of the running instance; false when nobody
// answered in time.
bool callRunningInstance(QDBusConnection connection, const char* method, std::chrono::milliseconds timeout);

// Handles a shortcut switch among `argc`/`argv` and gives the exit code; none when there
// is no such switch. Creates the Qt application object it needs itself.
std::optional<int> runSwitch(int argc, char** argv);

}  // namespace shortcuts

}  // namespace murvel
