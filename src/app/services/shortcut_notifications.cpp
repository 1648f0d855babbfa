#include "app/services/shortcut_notifications.h"

namespace murvel {

ShortcutNotifications& ShortcutNotifications::instance() {
  static ShortcutNotifications notifications;
  return notifications;
}

}  // namespace murvel
