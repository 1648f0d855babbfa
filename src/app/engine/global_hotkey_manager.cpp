#include "app/engine/global_hotkey_manager.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "app/engine/desktop_backends.h"

namespace murvel {

GlobalHotkeyManager::GlobalHotkeyManager(ShortcutNotifications& notifications)
    : GlobalHotkeyManager([&notifications] { return desktopBackends().makeHotkeySource(notifications); }) {}

GlobalHotkeyManager::GlobalHotkeyManager(SourceFactory makeSource) : makeSource_(std::move(makeSource)) {}

desktop::HotkeyKey GlobalHotkeyManager::keyOf(HotkeyChoice choice) {
  switch (choice) {
    case HotkeyChoice::rightOption: return desktop::HotkeyKey::rightAlt;
    case HotkeyChoice::fnKey: return desktop::HotkeyKey::rightCtrl;
    case HotkeyChoice::rightCommand: return desktop::HotkeyKey::rightSuper;
    case HotkeyChoice::optionSpace: return desktop::HotkeyKey::ctrlAltSpace;
  }
  return desktop::HotkeyKey::rightAlt;
}
GlobalHotkeyManager::~GlobalHotkeyManager() { removeMonitors(); }

void GlobalHotkeyManager::setChoice(HotkeyChoice choice) {
  choice_ = choice;
  resetState();
  restartMonitors();
}

void GlobalHotkeyManager::clearHoldState() {
  isHandsFreeLocked_ = false;
  modifierDown_ = false;
  modifierPressedAt_.reset();
}

void GlobalHotkeyManager::resetState() {
  modifierDown_ = false;
  modifierPressedAt_.reset();
  lastQuickTapAt_.reset();
  isHandsFreeLocked_ = false;
}

void GlobalHotkeyManager::restartMonitors() {
  removeMonitors();
  if (!source_) source_ = makeSource_();
  unavailableReason_ = source_->start(keyOf(choice_), *this);
  if (unavailableReason_ || source_->fd() < 0 || !QCoreApplication::instance()) return;
  notifier_ = std::make_unique<QSocketNotifier>(source_->fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    if (source_) source_->dispatch();
  });
}

void GlobalHotkeyManager::renewSource() {
  const bool started = source_ != nullptr;
  removeMonitors();
  source_.reset();
  // A hold seen by the old source would never see its release.
  resetState();
  if (started) restartMonitors();
}

void GlobalHotkeyManager::removeMonitors() {
  notifier_.reset();
  if (source_) source_->stop();
}

void GlobalHotkeyManager::handleFlagsChanged(bool press, Time now) {
  if (choice_ == HotkeyChoice::optionSpace) return;
  const bool r = recording();
  if (press) {
    if (modifierDown_) return;
    if (isHandsFreeLocked_ && r) {
      modifierDown_ = true;
      modifierPressedAt_ = now;
      isHandsFreeLocked_ = false;
      report(Action::stop());
      return;
    }
    if (lastQuickTapAt_ && now - *lastQuickTapAt_ <= kDoubleTapWindow) {
      modifierDown_ = true;
      modifierPressedAt_ = now;
      lastQuickTapAt_.reset();
      isHandsFreeLocked_ = true;
      if (!r) report(Action::start(true));
      return;
    }
    modifierDown_ = true;
    modifierPressedAt_ = now;
    if (!r) report(Action::start(false));
    return;
  }
  if (!modifierDown_) return;
  if (isHandsFreeLocked_) {
    modifierDown_ = false;
    modifierPressedAt_.reset();
    return;
  }
  const bool quick = !modifierPressedAt_ || now - *modifierPressedAt_ < kQuickTap;
  modifierDown_ = false;
  modifierPressedAt_.reset();
  if (quick) {
    lastQuickTapAt_ = now;
    if (r) report(Action::cancel());
  } else {
    lastQuickTapAt_.reset();
    if (r) report(Action::stop());
  }
}

void GlobalHotkeyManager::handleKeyDown(const KeyDown& key, Time) {
  const bool r = recording();
  if (isRecordingProvider && key.isEscape && r) {
    isHandsFreeLocked_ = false;
    report(Action::cancel());
    return;
  }
  if (modifierDown_ && !isHandsFreeLocked_) {
    // Another key while the hotkey is held: the hotkey was a modifier of a combination
    // (AltGr+Q types "@" on a German layout), not a hold to talk. It ends as a quick tap
    // would, except that it starts no double tap, and its release is ignored.
    modifierDown_ = false;
    modifierPressedAt_.reset();
    lastQuickTapAt_.reset();
    if (r) report(Action::cancel());
    return;
  }
  if (choice_ == HotkeyChoice::optionSpace && key.isSpace && key.ctrlAndAltOnly) {
    if (r) {
      isHandsFreeLocked_ = false;
      report(Action::stop());
    } else {
      isHandsFreeLocked_ = true;
      report(Action::start(true));
    }
  }
}

}  // namespace murvel
