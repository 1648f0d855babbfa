// What the user is working in: the frontmost application (from the active X11 window),
// its window title and, when asked, the text selected in its focused field (AT-SPI).
// On Linux an application's identifier is the lower-case WM_CLASS class. Main thread;
// the AT-SPI read waits at most 800 ms, the X11 reads are answered by the server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/services/active_app_snapshot.h"

namespace murvel {

class ActiveAppContext {
public:
  static constexpr std::string_view kOwnAppName = "Murvel";
  static constexpr std::string_view kOwnBundleID = "murvel";
  static constexpr size_t kMaxTitleCharacters = 180;
  static constexpr size_t kMaxSelectionCharacters = 4000;

  struct FrontmostApp {
    std::optional<std::string> name;
    std::optional<std::string> bundleID;
    std::optional<int> pid;
    std::optional<std::string> title;  // as the window has it
  };

  // What the snapshot is made of: the desktop in the application, a fake in tests.
  class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual std::optional<FrontmostApp> frontmostApp() = 0;
    virtual bool isTrusted() = 0;
    virtual std::optional<std::string> selectedText(std::optional<int> pid) = 0;
  };

  static ActiveAppSnapshot capture(bool includeSelectedText);
  static ActiveAppSnapshot capture(Desktop& desktop, bool includeSelectedText);

  // The active window's title, cleaned; nothing without one.
  static std::optional<std::string> readFocusedWindowTitle();
  static std::optional<std::string> readSelectedTextFromFocusedElement();
  // The frontmost application's identifier; nothing when there is none or it is ours.
  static std::optional<std::string> frontmostBundleID();

  // Trimmed; nothing when empty; the first 180 characters.
  static std::optional<std::string> cleanTitle(std::string_view raw);
  // Nothing when only white space or longer than 4,000 characters after trimming;
  // otherwise the text untrimmed.
  static std::optional<std::string> cleanSelection(std::string_view raw);

  static Desktop& systemDesktop();
};

// Names the video call running in front, from the window title or the application.
class CallDetector {
public:
  static std::optional<std::string> detectActiveCall(const std::optional<std::string>& frontmostWindowTitle);
  static std::optional<std::string> detectActiveCall(const std::optional<std::string>& frontmostWindowTitle,
                                                     const std::optional<std::string>& frontmostBundleID);
};

}  // namespace murvel
