// A sync folder for tests: a destination that a test sets, passes that a test can hold
// open (to edit the workspace meanwhile) and finish with a result or an error, and packet
// files that go through the real engine.
#pragma once

#include <coroutine>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/sync_service.h"
#include "app/state/state_scheduler.h"

namespace murvel::testing {

class FakeSyncService : public SyncService {
public:
  // ---- Script
  // The destination for a confirmed folder; unavailable when not set.
  std::optional<std::filesystem::path> syncFile;
  std::optional<std::filesystem::path> proposed;
  std::string device = "Testrechner";
  // Passes answer at once with the real engine on `syncFile` unless `hold` is set; a
  // held pass waits until finishPass.
  bool hold = false;
  std::optional<SyncError> failWith;
  // Set: the pass throws this as an error of another type (a file or memory failure).
  std::optional<std::string> throwOther;

  // ---- Observations
  std::vector<MurvelWorkspaceData> passInputs;
  std::vector<std::optional<std::filesystem::path>> destinationQueries;

  MurvelSyncDestination destination(const std::optional<std::filesystem::path>& confirmedFolder) override {
    destinationQueries.push_back(confirmedFolder);
    if (!confirmedFolder || !syncFile) return MurvelSyncDestination::unavailable();
    return MurvelSyncDestination::chosenFolder(*syncFile);
  }
  std::optional<std::filesystem::path> proposedFolder() override { return proposed; }
  std::string deviceName() override { return device; }

  QCoro::Task<MurvelSyncOutcome> synchronize(MurvelWorkspaceData workspace, std::filesystem::path fileURL,
                                             std::string deviceName) override {
    passInputs.push_back(workspace);
    if (hold) co_await HeldPass{this};
    if (throwOther) throw std::runtime_error(*throwOther);
    if (failWith) {
      // A copy of our own: this QCoro moves from the value given to co_return.
      MurvelSyncOutcome failure{*failWith};
      co_return failure;
    }
    try {
      co_return MurvelSyncEngine::synchronize(workspace, fileURL, deviceName);
    } catch (const SyncError& e) {
      co_return e;
    }
  }
  // Lets the held passes go on.
  void finishPass() {
    hold = false;
    auto waiting = std::move(held_);
    held_.clear();
    for (auto h : waiting) h.resume();
  }
  size_t heldPasses() const { return held_.size(); }

  // Packet files answer at once, on the main thread.
  QCoro::Task<std::optional<MurvelSyncPacket>> readPacket(std::filesystem::path fileURL) override {
    co_return MurvelSyncEngine::readCoordinatedPacket(fileURL);
  }
  QCoro::Task<> writePacket(MurvelSyncPacket packet, std::filesystem::path fileURL) override {
    MurvelSyncEngine::writeCoordinatedPacket(packet, fileURL);
    co_return;
  }

private:
  struct HeldPass {
    FakeSyncService* service;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { service->held_.push_back(h); }
    void await_resume() const noexcept {}
  };
  std::vector<std::coroutine_handle<>> held_;
};

}  // namespace murvel::testing
