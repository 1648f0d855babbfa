// The AT-SPI back ends of the capability interfaces, for desktops that offer no protocol
// for them (GNOME on Wayland): the text written into the focused field, and the frontmost
// application from the application that holds the focus. Both go through the reader's own
// worker (focused_text.h), so a slow application costs the caller only its bounded wait.
#pragma once

#include <chrono>

#include "platform/desktop/capabilities.h"

namespace murvel::atspi {

// Writes the text at the caret of the focused field; the clipboard stays untouched.
class AtspiTextInserter : public desktop::TextInserter {
public:
  static constexpr std::chrono::milliseconds kTimeout{1500};
  // There is no keystroke to post.
  bool post(desktop::PasteChord) override { return false; }
  bool insertsText() const override { return true; }
  bool insert(const std::string& text) override;
};

class AtspiFrontmostWindow : public desktop::FrontmostWindowInfo {
public:
  static constexpr std::chrono::milliseconds kTimeout{600};
  std::optional<desktop::FrontmostWindow> frontmostWindow() override;
};

}  // namespace murvel::atspi
