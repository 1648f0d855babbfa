// The command-line switches of a plain start, read from the whole argument list (the
// program path included). Unknown arguments are ignored; nothing here reports an error.
#pragma once

#include <QDBusConnection>
#include <QStringList>

#include <chrono>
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

// A test mode runs beside the instance, never in its place; every other start (page and
// HUD switches included) is the session's instance or hands over to it.
bool startsTestMode(const LaunchSwitches& switches);

}  // namespace murvel

namespace murvel {

class MurvelAppState;
class MurvelBusService;

// Applies the page and HUD-preview switches to the state: the page is written only when
// it differs; the HUD demonstration starts 0.5 s after the event loop runs.
void applyLaunchSwitches(const LaunchSwitches& switches, MurvelAppState& state);

// A start beside the running instance: asks that one for the page and the HUD
// demonstration, then for its studio window; false when it did not answer in time.
bool handOverToRunningInstance(QDBusConnection connection, const LaunchSwitches& switches,
                               std::chrono::milliseconds timeout);
// The running instance's side: what later starts ask for is applied to the state (the
// demonstration at once, the loop runs already).
void acceptHandOvers(MurvelBusService& bus, MurvelAppState& state);

}  // namespace murvel
