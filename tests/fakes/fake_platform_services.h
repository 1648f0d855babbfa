// Permissions, hotkey and session start as a test sets them; the hotkey's callbacks are
// kept so that the test can press it.
#pragma once

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/services/platform_services.h"
#include "fakes/fake_journal.h"
#include "fakes/fake_mechanism_trials.h"

namespace murvel::testing {

class FakePlatformServices : public PlatformServices {
public:
  explicit FakePlatformServices(std::shared_ptr<FakeJournal> journal) : journal_(std::move(journal)) {}

  // ---- Script
  bool micAuthorized = true;
  bool micGrantedOnRequest = false;
  bool holdMicrophoneAnswers = false;  // requestMicrophoneOffThread waits for answerMicrophoneRequests
  bool trusted = true;                                            // accessibilityAuthorized and isAccessibilityTrusted
  std::optional<std::string> unavailableReason;                   // desktopUnavailableReason
  std::map<HotkeyChoice, std::vector<std::string>> bindingLines;  // compositorBindingLines, per hotkey
  bool loginEnabled = false;
  bool loginRefused = false;  // setLaunchAtLoginEnabled changes nothing
  // Set: a Wayland session whose back ends are chosen from these working mechanisms and
  // the opt-ins applied last (the names of FakeMechanismTrials).
  std::optional<desktop::SessionInfo> waylandSession;
  std::set<std::string> workingMechanisms;

  // ---- Observations
  int permissionRefreshes = 0;
  int microphoneSettingsOpened = 0;
  std::function<void(HotkeyAction)> hotkeyAction;
  std::function<bool()> hotkeyIsRecording;
  std::vector<HotkeyChoice> hotkeyChoices;
  std::vector<desktop::OptIns> appliedOptIns;  // applyDesktopOptIns, in order
  std::function<void()> statusObserver;
  // Tells the state that the speech status (of the speech fake) or a permission flag
  // above was changed.
  void statusChanged() {
    if (statusObserver) statusObserver();
  }

  void refreshPermissions() override { ++permissionRefreshes; }
  bool microphoneAuthorized() const override { return micAuthorized; }
  bool accessibilityAuthorized() const override { return trusted; }
  bool isAccessibilityTrusted() override { return trusted; }
  // Answers at once, or when the test calls answerMicrophoneRequests() while
  // holdMicrophoneAnswers is set (a sound server that takes its time); the real probe's
  // thread is the permission manager's own test. The journal has "mic.requestOffThread"
  // when asked and "mic.request" when the probe answers.
  QCoro::Task<bool> requestMicrophoneOffThread() override {
    journal_->add("mic.requestOffThread");
    if (holdMicrophoneAnswers) co_await HeldAnswer{this};
    journal_->add("mic.request");
    if (micGrantedOnRequest) micAuthorized = true;
    co_return micAuthorized;
  }
  size_t heldMicrophoneRequests() const { return heldAnswers_.size(); }
  void answerMicrophoneRequests() {
    for (std::coroutine_handle<> waiting : std::exchange(heldAnswers_, {})) waiting.resume();
  }
  void openMicrophoneSettings() override {
    ++microphoneSettingsOpened;
    journal_->add("microphone.settings");
  }

  void installHotkey(std::function<void(HotkeyAction)> onAction, std::function<bool()> isRecording) override {
    hotkeyAction = std::move(onAction);
    hotkeyIsRecording = std::move(isRecording);
  }
  void setHotkeyChoice(HotkeyChoice choice) override { hotkeyChoices.push_back(choice); }
  void startHotkey() override { journal_->add("hotkey.start"); }
  void clearHotkeyHoldState() override { journal_->add("hotkey.clearHold"); }
  std::optional<std::string> desktopUnavailableReason() override { return unavailableReason; }
  std::vector<std::string> compositorBindingLines(HotkeyChoice choice) override {
    auto it = bindingLines.find(choice);
    return it == bindingLines.end() ? std::vector<std::string>{} : it->second;
  }

  std::optional<desktop::BackendChoice> waylandBackends() override {
    if (!waylandSession) return std::nullopt;
    desktop::FakeMechanismTrials trials(workingMechanisms);
    return desktop::chooseBackends(*waylandSession, trials,
                                   appliedOptIns.empty() ? desktop::OptIns{} : appliedOptIns.back());
  }
  void applyDesktopOptIns(const desktop::OptIns& optIns) override { appliedOptIns.push_back(optIns); }

  void observeStatus(std::function<void()> onChange) override { statusObserver = std::move(onChange); }

  bool launchAtLoginEnabled() const override { return loginEnabled; }
  void setLaunchAtLoginEnabled(bool enabled) override {
    if (!loginRefused) loginEnabled = enabled;
  }

private:
  struct HeldAnswer {
    FakePlatformServices* fake;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { fake->heldAnswers_.push_back(waiting); }
    void await_resume() const noexcept {}
  };
  std::shared_ptr<FakeJournal> journal_;
  std::vector<std::coroutine_handle<>> heldAnswers_;
};

}  // namespace murvel::testing
