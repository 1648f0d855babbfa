// What the hotkey asks of the dictation: start (held or hands-free), stop or cancel.
#pragma once

namespace murvel {

enum class HotkeyActionKind { startRecording, stopRecording, cancelRecording };

struct HotkeyAction {
  HotkeyActionKind kind = HotkeyActionKind::startRecording;
  bool handsFree = false;
  bool operator==(const HotkeyAction&) const = default;
  static HotkeyAction start(bool handsFree) { return {HotkeyActionKind::startRecording, handsFree}; }
  static HotkeyAction stop() { return {HotkeyActionKind::stopRecording, false}; }
  static HotkeyAction cancel() { return {HotkeyActionKind::cancelRecording, false}; }
};

}  // namespace murvel
