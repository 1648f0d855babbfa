#include "platform/atspi/atspi_backends.h"

#include "platform/atspi/focused_text.h"
#include "platform/desktop/app_id.h"

namespace murvel::atspi {

bool AtspiTextInserter::insert(const std::string& text) {
  return FocusedText::shared().insertAtCaret(text, kTimeout);
}

std::optional<desktop::FrontmostWindow> AtspiFrontmostWindow::frontmostWindow() {
  auto app = FocusedText::shared().focusedApplication(kTimeout);
  if (!app) return std::nullopt;
  desktop::FrontmostWindow window;
  window.appID = desktop::appIDOfProcess(app->pid, app->name);
  window.title = app->windowTitle;
  if (app->pid > 0) window.pid = app->pid;
  return window;
}

}  // namespace murvel::atspi
