#include "kit/core/link/intents.h"

#include <atomic>
#include <memory>

#include "kit/core/foundation/l10n.h"

namespace quorvin {

namespace {

const char* caseName(QuorvinIntentError::Case c) {
  switch (c) {
    case QuorvinIntentError::Case::appNotReady: return "appNotReady";
    case QuorvinIntentError::Case::nothingToCopy: return "nothingToCopy";
    case QuorvinIntentError::Case::microphoneDenied: return "microphoneDenied";
    case QuorvinIntentError::Case::microphoneUndetermined: return "microphoneUndetermined";
    case QuorvinIntentError::Case::dataLocked: return "dataLocked";
    case QuorvinIntentError::Case::newerVersionNeeded: return "newerVersionNeeded";
    case QuorvinIntentError::Case::resumeNeedsApp: return "resumeNeedsApp";
  }
  return "appNotReady";
}

std::atomic<Executor*> mainExecutor{nullptr};
// Touched only on the main thread.
std::optional<QuorvinIntentBridge::Handler>& handlerSlot() {
  static std::optional<QuorvinIntentBridge::Handler> slot;
  return slot;
}

}  // namespace

std::string QuorvinIntentError::messageKey() const {
  // Spelled out so that the string-table check finds every key.
  switch (case_) {
    case Case::appNotReady: return std::string(L10n::key("intent.error.appNotReady"));
    case Case::nothingToCopy: return std::string(L10n::key("intent.error.nothingToCopy"));
    case Case::microphoneDenied: return std::string(L10n::key("intent.error.microphoneDenied"));
    case Case::microphoneUndetermined: return std::string(L10n::key("intent.error.microphoneUndetermined"));
    case Case::dataLocked: return std::string(L10n::key("intent.error.dataLocked"));
    case Case::newerVersionNeeded: return std::string(L10n::key("intent.error.newerVersionNeeded"));
    case Case::resumeNeedsApp: return std::string(L10n::key("intent.error.resumeNeedsApp"));
  }
  return std::string("intent.error.") + caseName(case_);
}
std::string QuorvinIntentError::eventName() const { return messageKey().substr(13); }
std::string QuorvinIntentError::localizedStringResource() const { return L10n::string(messageKey()); }
const char* QuorvinIntentError::what() const noexcept { return caseName(case_); }

namespace QuorvinIntentBridge {

void setMainExecutor(Executor* main) { mainExecutor = main; }
void setHandler(std::optional<Handler> handler) { handlerSlot() = std::move(handler); }
bool hasHandler() { return handlerSlot().has_value(); }

std::future<std::optional<std::string>> run(QuorvinCommand command) {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = promise->get_future();
  Executor* main = mainExecutor.load();
  if (!main) {
    promise->set_exception(std::make_exception_ptr(QuorvinIntentError(QuorvinIntentError::Case::appNotReady)));
    return result;
  }
  main->post([main, promise, command = std::move(command)]() {
    std::optional<Handler> handler = handlerSlot();  // kept for the whole call
    if (!handler) {
      promise->set_exception(std::make_exception_ptr(QuorvinIntentError(QuorvinIntentError::Case::appNotReady)));
      return;
    }
    // The first completion counts; a second call of `done`, or a handler that throws
    // after completing, must not end the host's main thread with a promise error.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    auto complete = [main, promise, completed](std::optional<std::string> text, std::exception_ptr error) {
      if (completed->exchange(true)) return;
      main->post([promise, text = std::move(text), error]() {
        if (error) promise->set_exception(error);
        else promise->set_value(text);
      });
    };
    try {
      (*handler)(command, complete);
    } catch (...) {
      complete(std::nullopt, std::current_exception());
    }
  });
  return result;
}

}  // namespace QuorvinIntentBridge

}  // namespace quorvin
