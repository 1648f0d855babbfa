#include "app/engine/compositor_binding_source.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "app/services/shortcut_notifications.h"
#include "base/text.h"

namespace murvel {

CompositorBindingSource::CompositorBindingSource(ShortcutNotifications& notifications, Clock now, Scheduler schedule,
                                                 KeyRepeat repeat)
    : notifications_(notifications), now_(std::move(now)), schedule_(std::move(schedule)), repeat_(repeat) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
  }
  if (!schedule_) {
    schedule_ = [](std::chrono::milliseconds delay, std::function<void()> fn) {
      QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
    };
  }
}

std::optional<std::string> CompositorBindingSource::start(desktop::HotkeyKey key, desktop::HotkeySink& sink) {
  stop();
  key_ = key;
  sink_ = &sink;
  connection_ =
      QObject::connect(&notifications_, &ShortcutNotifications::hotkeyPosted, [this](bool press) { deliver(press); });
  heldConnection_ = QObject::connect(&notifications_, &ShortcutNotifications::hotkeyHeldPosted, [this] { held(); });
  return std::nullopt;
}

void CompositorBindingSource::stop() {
  QObject::disconnect(connection_);
  QObject::disconnect(heldConnection_);
  sink_ = nullptr;
  down_ = false;
  ++beat_;
}

void CompositorBindingSource::deliver(bool press) {
  if (!sink_) return;
  if (key_ == desktop::HotkeyKey::ctrlAltSpace) {
    // The binding is the whole combination; its release means nothing.
    if (press) sink_->keyDown({false, true, true}, now_());
    return;
  }
  down_ = press;
  ++beat_;
  sink_->hotkeyChanged(press, now_());
}

void CompositorBindingSource::held() {
  if (!sink_ || key_ == desktop::HotkeyKey::ctrlAltSpace) return;
  if (!down_) {
    down_ = true;
    sink_->hotkeyChanged(true, now_());
    // Without key repeat the repeats never come: nothing can be told then.
    if (repeat_.rate > 0) expectRepeat(repeat_.delay + kRepeatSlack);
    return;
  }
  if (repeat_.rate > 0) expectRepeat(std::chrono::milliseconds(1000 / repeat_.rate) + kRepeatSlack);
}

void CompositorBindingSource::expectRepeat(std::chrono::milliseconds within) {
  const uint64_t beat = ++beat_;
  schedule_(within, [this, beat, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock() || beat != beat_ || !down_ || !sink_) return;
    // Neither a repeat nor the release: another key went down during the hold.
    down_ = false;
    sink_->keyDown({}, now_());
  });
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
  // The press repeats at the key repeat rate while the key is held alone: a small program
  // for it rather than ours.
  return {std::string("bindcode ") + code +
              " exec dbus-send --session --type=method_call --dest=app.murvel.Murvel /app/murvel/Murvel "
              "app.murvel.Murvel.Shortcuts.HotkeyHeld",
          std::string("bindcode --release ") + code + " exec " + exe + " --hotkey-released"};
}

}  // namespace murvel
