// One feature object of the state on its own: a workspace in a folder of its own, a manual
// clock and the context the feature is given (services, when the test hands them in).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/state/feature_context.h"
#include "app/state/workspace_holder.h"
#include "app/ui/ui_test_support.h"
#include "base/uuid.h"
#include "fakes/manual_state_scheduler.h"

namespace murvel::testing {

struct FeatureHarness {
  explicit FeatureHarness(const char* name) {
    uitest::ensureGuiApplication();
    folder = std::filesystem::temp_directory_path() / (std::string("murvel-") + name + "-" + Uuid::random().str());
    holder = std::make_unique<WorkspaceHolder>(folder / "workspace-v2.json", folder / "AudioArchive");
  }
  ~FeatureHarness() {
    holder.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  FeatureContext context(DictationServices* services = nullptr) {
    FeatureContext c;
    c.services = services;
    c.scheduler = &scheduler;
    c.workspace = holder.get();
    return c;
  }
  void advance(int ms) { scheduler.advance(std::chrono::milliseconds(ms)); }

  std::filesystem::path folder;
  ManualStateScheduler scheduler;
  std::unique_ptr<WorkspaceHolder> holder;
};

}  // namespace murvel::testing
