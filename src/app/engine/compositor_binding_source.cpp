#include "app/engine/compositor_binding_source.h"

#include <QObject>

#include "app/state/shortcut_notifications.h"
#include "base/text.h"

namespace murvel {

CompositorBindingSource::CompositorBindingSource(Clock now) : now_(std::move(now)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
  }
}

std::optional<std::string> CompositorBindingSource::start(desktop::HotkeyKey key, desktop::HotkeySink& sink) {
  stop();
  key_ = key;
  sink_ = &sink;
  connection_ = QObject::connect(&ShortcutNotifications::instance(), &ShortcutNotifications::hotkeyPosted,
                                 [this](bool press) { deliver(press); });
  return std::nullopt;
}

void CompositorBindingSource::stop() {
  QObject::disconnect(connection_);
  sink_ = nullptr;
}

void CompositorBindingSource::deliver(bool press) {
  if (!sink_) return;
  if (key_ == desktop::HotkeyKey::ctrlAltSpace) {
    // The binding is the whole combination; its release means nothing.
    if (press) sink_->keyDown({false, true, true}, now_());
    return;
  }
  sink_->hotkeyChanged(press, now_());
}

std::vector<std::string> CompositorBindingSource::swayConfigLines(HotkeyChoice choice, const std::string& executable) {
  const std::string exe = text::shellQuoted(executable);
  // Keycodes (evdev + 8) rather than key names: a German layout names right Alt
  // ISO_Level3_Shift, and a lone modifier's name binds only its release.
  const char* code = "108";
  switch (choice) {
    case HotkeyChoice::rightOption: code = "108"; break;
    case HotkeyChoice::fnKey: code = "105"; break;
    case HotkeyChoice::rightCommand: code = "134"; break;
    case HotkeyChoice::optionSpace:
      return {"bindsym --no-repeat Ctrl+Mod1+space exec " + exe + " --hotkey-pressed"};
  }
  return {std::string("bindcode --no-repeat ") + code + " exec " + exe + " --hotkey-pressed",
          std::string("bindcode --release ") + code + " exec " + exe + " --hotkey-released"};
}

}  // namespace murvel
