#include "platform/x11/ewmh_frontmost.h"

namespace murvel::x11 {

std::optional<desktop::FrontmostWindow> EwmhFrontmostWindow::frontmostWindow() {
  if (!opened_) {
    opened_ = true;
    reader_ = ActiveWindowReader::open();
  }
  if (!reader_) return std::nullopt;
  auto window = reader_->activeWindow();
  if (!window) return std::nullopt;
  desktop::FrontmostWindow out;
  out.appID = !window->wmClass.empty() ? window->wmClass : window->wmInstance;
  out.title = window->title;
  out.pid = window->pid;
  return out;
}

}  // namespace murvel::x11
