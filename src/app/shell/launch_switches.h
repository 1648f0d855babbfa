// The command-line switches of a plain start, read from the whole argument list (the
// program path included). Unknown arguments are ignored; nothing here reports an error.
#pragma once

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "app/state/sidebar_tab.h"

namespace murvel {

struct LaunchSwitches {
  std::optional<SidebarTab> tab;  // "--tab=<page name>"
  bool previewHud = false;        // "--preview-hud"
  struct Benchmark {
    std::string wavPath;
    std::string outPath;
  };
  std::optional<Benchmark> benchmark;  // "--benchmark-e2e <wav>" with "--out="
  struct FileTest {
    std::string filePath;
    std::string outPath;
  };
  std::optional<FileTest> fileTest;     // "--test-file=<path>" with "--out="
  std::optional<std::string> qaDir;     // "--render-qa-dir=<folder>"
};

// The page a "--tab=" name opens: the first page whose raw value equals the name after
// Unicode lower-casing of both, compared under canonical equivalence.
std::optional<SidebarTab> sidebarTabForPageName(const std::string& name);

LaunchSwitches parseLaunchSwitches(const std::vector<std::string>& arguments);
// The same, from the application's argument list.
LaunchSwitches launchSwitchesFromArguments(const QStringList& arguments);

}  // namespace murvel

namespace murvel {

class MurvelAppState;

// Applies the page and HUD-preview switches to the state: the page is written only when
// it differs; the HUD demonstration starts 0.5 s after the event loop runs.
void applyLaunchSwitches(const LaunchSwitches& switches, MurvelAppState& state);

}  // namespace murvel
