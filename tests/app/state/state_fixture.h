// One application state on fake services, a manual clock and a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/engine/updater_controller.h"
#include "app/services/diagnostic_log.h"
#include "app/services/shortcut_notifications.h"
#include "app/state/dictation_state.h"
#include "app/state/murvel_app_state.h"
#include "app/ui/hud_model.h"
#include "app/ui/ui_test_support.h"
#include "base/uuid.h"
#include "fakes/desktop_state_parts.h"
#include "fakes/fake_dictation_services.h"
#include "fakes/fake_hud_view.h"
#include "fakes/fake_sync_service.h"
#include "fakes/manual_state_scheduler.h"

namespace murvel {

inline void PrintTo(const DictationPhase& p, std::ostream* os) {
  *os << p.name() << "(" << p.handsFree << ", \"" << p.engineName << "\", \"" << p.preview << "\", " << p.totalMs
      << ", " << p.pasted << ", \"" << p.targetAppID << "\", \"" << p.spoken << "\", \"" << p.written << "\", \""
      << p.message << "\")";
}

}  // namespace murvel

namespace murvel::testing {

class StateHarness {
public:
  // `prepare` may write files into the folder before the state loads its workspace.
  explicit StateHarness(const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    uitest::ensureGuiApplication();
    folder = std::filesystem::temp_directory_path() / ("murvel-state-" + Uuid::random().str());
    std::filesystem::create_directories(folder);
    if (prepare) prepare(folder);
    scheduler = std::make_shared<ManualStateScheduler>();
    FakeDictationServices fakes(*scheduler);
    journal = fakes.journal;
    audio = fakes.audio;
    output = fakes.output;
    context = fakes.context;
    speech = fakes.speech;
    refinement = fakes.refinement;
    platform = fakes.platform;
    log = std::make_unique<MacDiagnosticLog>(MacDiagnosticLog::Options{folder / "log", {"app_tests"}, {}});
    MurvelAppState::Options options;
    options.workspaceFile = folder / "workspace-v2.json";
    options.archiveFolder = folder / "AudioArchive";
    options.diagnosticLog = log.get();
    options.userDefaultsFile = folder / "defaults.json";
    sync = std::make_shared<FakeSyncService>();
    options.syncService = sync;
    // The update action opens the product page: recorded here, never in a browser.
    MurvelUpdaterController::Options updates;
    updates.arguments = {"app_tests"};
    updates.productPage = "https://murvel.app/";
    updates.openUrl = [this](const QUrl& url) {
      openedPages.push_back(url);
      return true;
    };
    updates.log = log.get();
    options.updater = std::make_shared<MurvelUpdaterController>(updates);
    options.shortcuts = shortcuts;
    state = std::make_unique<MurvelAppState>(fakes.roles(), scheduler, testing::withDesktopParts(options));
    hud = std::make_unique<FakeHudView>(journal);
    state->setHudView(hud.get());
  }
  ~StateHarness() {
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // The workspace file once every save queued so far has been written.
  std::filesystem::path writtenWorkspace() const {
    state->workspaceHolder().flush();
    return folder / "workspace-v2.json";
  }

  // The HUD's real model in place of the fake, shown and hidden through the fake.
  void attachHudModel(HudModel& model) {
    model.setPresenter(
        {[this] { return hud->canShow(); }, [this](HUDPosition p) { hud->show(p); }, [this] { hud->hide(); }});
    state->setHudView(&model);
  }

  void advance(int ms) { scheduler->advance(std::chrono::milliseconds(ms)); }
  // Drains the queued meter updates of the main thread.
  static void processEvents() { QCoreApplication::processEvents(); }

  std::filesystem::path folder;
  std::shared_ptr<ManualStateScheduler> scheduler;
  // The fakes of the state's services, one per role, and their shared journal.
  std::shared_ptr<FakeJournal> journal;
  std::shared_ptr<FakeAudioServices> audio;
  std::shared_ptr<FakeOutputServices> output;
  std::shared_ptr<FakeContextServices> context;
  std::shared_ptr<FakeSpeechServices> speech;
  std::shared_ptr<FakeRefinementServices> refinement;
  std::shared_ptr<FakePlatformServices> platform;
  std::unique_ptr<MacDiagnosticLog> log;
  std::shared_ptr<FakeSyncService> sync;
  // What the system shortcuts post to this state alone.
  std::shared_ptr<ShortcutNotifications> shortcuts = std::make_shared<ShortcutNotifications>();
  std::vector<QUrl> openedPages;  // by the updater's action
  std::unique_ptr<FakeHudView> hud;  // what the state shows, unless a test attaches the real model
  std::unique_ptr<MurvelAppState> state;
};

// A loud recording of `seconds` (speech for the fake voice gate).
inline std::vector<float> speechSamples(double seconds, float value = 0.5f) {
  return std::vector<float>(static_cast<size_t>(seconds * 16000), value);
}

}  // namespace murvel::testing
