#include "app/engine/active_app_context.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "app/engine/desktop_trust.h"
#include "app/engine/desktop_backends.h"
#include "base/characters.h"
#include "base/text.h"
#include "platform/atspi/focused_text.h"

namespace murvel {

namespace {

class SystemDesktop : public ActiveAppContext::Desktop {
public:
  std::optional<ActiveAppContext::FrontmostApp> frontmostApp() override {
    auto window = desktopBackends().frontmost().frontmostWindow();
    if (!window) return std::nullopt;
    ActiveAppContext::FrontmostApp app;
    if (!window->appID.empty()) {
      app.name = window->appID;
      app.bundleID = text::lowercased(window->appID);
    }
    app.pid = window->pid;
    app.title = window->title;
    return app;
  }
  bool isTrusted() override { return isDesktopTrusted(); }
  std::optional<std::string> selectedText(std::optional<int> pid) override {
    return atspi::FocusedText::shared().selectedText(pid, std::chrono::milliseconds(800));
  }
};

bool isOwn(const ActiveAppContext::FrontmostApp& app) {
  if (app.pid && *app.pid == static_cast<int>(::getpid())) return true;
  return app.bundleID == std::optional<std::string>(std::string(ActiveAppContext::kOwnBundleID));
}

}  // namespace

ActiveAppContext::Desktop& ActiveAppContext::systemDesktop() {
  static SystemDesktop desktop;
  return desktop;
}

std::optional<std::string> ActiveAppContext::cleanTitle(std::string_view raw) {
  const std::string t = text::trimmed(raw);
  if (t.empty()) return std::nullopt;
  return text::graphemePrefix(t, kMaxTitleCharacters);
}

std::optional<std::string> ActiveAppContext::cleanSelection(std::string_view raw) {
  const std::string t = text::trimmed(raw);
  if (t.empty() || text::graphemeLength(t) > kMaxSelectionCharacters) return std::nullopt;
  return std::string(raw);
}

ActiveAppSnapshot ActiveAppContext::capture(Desktop& desktop, bool includeSelectedText) {
  const std::optional<FrontmostApp> front = desktop.frontmostApp();
  const bool ownInFront = front && isOwn(*front);
  ActiveAppSnapshot snapshot;
  if (ownInFront) {
    snapshot.appName = std::string(kOwnAppName);
  } else if (front) {
    snapshot.appName = front->name;
    snapshot.bundleID = front->bundleID;
  }
  const bool trusted = desktop.isTrusted();
  if (trusted && front && !ownInFront && front->title) snapshot.windowTitle = cleanTitle(*front->title);
  if (includeSelectedText && trusted) {
    const std::optional<int> pid = front ? front->pid : std::optional<int>(static_cast<int>(::getpid()));
    if (auto selection = desktop.selectedText(pid)) snapshot.selectedText = cleanSelection(*selection);
  }
  return snapshot;
}

ActiveAppSnapshot ActiveAppContext::capture(bool includeSelectedText) {
  return capture(systemDesktop(), includeSelectedText);
}

std::optional<std::string> ActiveAppContext::readFocusedWindowTitle() {
  auto front = systemDesktop().frontmostApp();
  if (!front || !front->title) return std::nullopt;
  return cleanTitle(*front->title);
}

std::optional<std::string> ActiveAppContext::readSelectedTextFromFocusedElement() {
  auto front = systemDesktop().frontmostApp();
  auto selection = systemDesktop().selectedText(front ? front->pid : std::nullopt);
  if (!selection) return std::nullopt;
  return cleanSelection(*selection);
}

std::optional<std::string> ActiveAppContext::frontmostBundleID() {
  auto front = systemDesktop().frontmostApp();
  if (!front || isOwn(*front)) return std::nullopt;
  return front->bundleID;
}

namespace {

// Browser titles and call windows; the first match wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTitleKeywords{{
    {"meet.google.com", "Google Meet"},
    {"google meet", "Google Meet"},
    {"meet \u2013", "Google Meet"},
    {"meet -", "Google Meet"},
    {"zoom meeting", "Zoom"},
    {"microsoft teams", "Microsoft Teams"},
    {"huddle", "Slack Huddle"},
    {"whereby", "Whereby"},
    {"jitsi meet", "Jitsi Meet"},
}};

// Application identifiers: the macOS ones as data, then the WM_CLASS of the Linux clients.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kApps{{
    {"us.zoom.xos", "Zoom"},
    {"com.microsoft.teams2", "Microsoft Teams"},
    {"com.microsoft.teams", "Microsoft Teams"},
    {"com.apple.FaceTime", "FaceTime"},
    {"Cisco-Systems.Spark", "Webex"},
    {"zoom", "Zoom"},
    {"teams-for-linux", "Microsoft Teams"},
    {"microsoft teams - preview", "Microsoft Teams"},
}};

}  // namespace

std::optional<std::string> CallDetector::detectActiveCall(const std::optional<std::string>& title,
                                                          const std::optional<std::string>& bundleID) {
  if (title) {
    const std::string lower = text::lowercased(*title);
    if (!lower.empty()) {
      for (const auto& [keyword, service] : kTitleKeywords) {
        if (lower.find(keyword) != std::string::npos) return std::string(service);
      }
    }
  }
  if (bundleID) {
    for (const auto& [id, service] : kApps) {
      if (*bundleID == id) return std::string(service);
    }
  }
  return std::nullopt;
}

std::optional<std::string> CallDetector::detectActiveCall(const std::optional<std::string>& title) {
  auto front = ActiveAppContext::systemDesktop().frontmostApp();
  return detectActiveCall(title, front ? front->bundleID : std::nullopt);
}

}  // namespace murvel
