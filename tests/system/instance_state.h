// The running instance's side of a system test, in this process: a state on fake
// services and a manual clock, its files in one folder, and shortcut notifications of
// its own, on which the test's Shortcuts adaptor posts.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/services/diagnostic_log.h"
#include "app/services/shortcut_notifications.h"
#include "app/state/murvel_app_state.h"
#include "fakes/desktop_state_parts.h"
#include "fakes/fake_dictation_services.h"
#include "fakes/fake_sync_service.h"
#include "fakes/manual_state_scheduler.h"

namespace murvel::systemtest {

struct InstanceState {
  // The state's files go into `home`; its workspace file is `workspaceFile` if given.
  explicit InstanceState(const std::filesystem::path& home,
                         const std::optional<std::filesystem::path>& workspaceFile = std::nullopt)
      : log(MacDiagnosticLog::Options{home / "log", {"system_tests"}, {}}),
        state(fakes.roles(), scheduler, options(home, workspaceFile)) {}

  std::shared_ptr<testing::ManualStateScheduler> scheduler = std::make_shared<testing::ManualStateScheduler>();
  testing::FakeDictationServices fakes{*scheduler};
  MacDiagnosticLog log;
  std::shared_ptr<ShortcutNotifications> shortcuts = std::make_shared<ShortcutNotifications>();
  MurvelAppState state;

private:
  MurvelAppStateOptions options(const std::filesystem::path& home,
                                const std::optional<std::filesystem::path>& workspaceFile) {
    MurvelAppStateOptions o;
    o.workspaceFile = workspaceFile ? *workspaceFile : home / "workspace-v2.json";
    o.archiveFolder = home / "AudioArchive";
    o.diagnosticLog = &log;
    o.userDefaultsFile = home / "defaults.json";
    o.syncService = std::make_shared<testing::FakeSyncService>();
    o.shortcuts = shortcuts;
    return testing::withDesktopParts(o);
  }
};

}  // namespace murvel::systemtest
