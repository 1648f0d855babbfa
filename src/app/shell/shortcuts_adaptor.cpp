#include "app/shell/shortcuts_adaptor.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/services/shortcut_notifications.h"
#include "app/shell/bus_service.h"
#include "app/state/murvel_app_state.h"
#include "core/workspace/workspace_store.h"

namespace murvel {

ShortcutsAdaptor::ShortcutsAdaptor(QObject* object, ShortcutNotifications& notifications)
    : QDBusAbstractAdaptor(object), notifications_(notifications) {}

void ShortcutsAdaptor::StartDictation() { notifications_.postToggleDictation(); }

void ShortcutsAdaptor::ToggleMeeting() { notifications_.postToggleMeeting(); }

void ShortcutsAdaptor::HotkeyPressed() { notifications_.postHotkey(true); }

void ShortcutsAdaptor::HotkeyHeld() { notifications_.postHotkeyHeld(); }

void ShortcutsAdaptor::HotkeyReleased() { notifications_.postHotkey(false); }

void ShortcutsAdaptor::answerLatestFrom(const MurvelAppState* state) { state_ = state; }

QString ShortcutsAdaptor::LatestDictation() {
  const auto* state = static_cast<const MurvelAppState*>(state_.data());
  return QString::fromStdString(state ? shortcuts::latestDictationOf(state->workspace())
                                      : shortcuts::latestDictation());
}

namespace shortcuts {

std::string latestDictationOf(const MurvelWorkspaceData& workspace) {
  return workspace.history.empty() ? std::string() : workspace.history.front().finalText;
}

std::string latestDictation(const std::optional<std::filesystem::path>& workspaceFile) {
  return latestDictationOf(MurvelStore(workspaceFile).load());
}

bool callRunningInstance(QDBusConnection connection, const char* method, std::chrono::milliseconds timeout) {
  if (!connection.isConnected()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(MurvelBusService::kServiceName, MurvelBusService::kObjectPath, QString::fromLatin1(ShortcutsAdaptor::kInterface),
                                     QString::fromLatin1(method));
  const QDBusMessage reply = connection.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<int> runSwitch(int argc, char** argv) {
  const char* method = nullptr;
  bool latest = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--start-dictation") == 0) method = "StartDictation";
    else if (std::strcmp(argv[i], "--toggle-meeting") == 0) method = "ToggleMeeting";
    else if (std::strcmp(argv[i], "--hotkey-pressed") == 0) method = "HotkeyPressed";
    else if (std::strcmp(argv[i], "--hotkey-released") == 0) method = "HotkeyReleased";
    else if (std::strcmp(argv[i], "--latest-dictation") == 0) latest = true;
  }
  if (latest) {
    const std::string text = latestDictation();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (!method) return std::nullopt;
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  if (callRunningInstance(QDBusConnection::sessionBus(), method, std::chrono::milliseconds(5000))) return 0;
  std::fprintf(stderr, "murvel: no running instance answered on %s\n", MurvelBusService::kServiceName);
  return 1;
}

}  // namespace shortcuts

}  // namespace murvel
