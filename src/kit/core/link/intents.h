// The hook through which the system's intents reach the running companion
// application: a process-wide handler, called on the host's main thread.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/foundation/executor.h"

namespace quorvin {

struct QuorvinCommand {
  enum class Kind { toggle, finish, pause, resume, discard, copyLast, endKeyboardSession };
  Kind kind = Kind::finish;
  std::optional<std::string> profileID;  // toggle only

  static QuorvinCommand toggle(std::optional<std::string> profileID) { return {Kind::toggle, std::move(profileID)}; }
  static QuorvinCommand of(Kind kind) { return {kind, std::nullopt}; }
  bool operator==(const QuorvinCommand&) const = default;
};

class QuorvinIntentError : public std::exception {
public:
  enum class Case { appNotReady, nothingToCopy, microphoneDenied, microphoneUndetermined, dataLocked,
                    newerVersionNeeded, resumeNeedsApp };
  explicit QuorvinIntentError(Case c) : case_(c) {}

  Case errorCase() const { return case_; }
  std::string messageKey() const;             // "intent.error.<case>"
  std::string eventName() const;              // "<case>"
  std::string localizedStringResource() const;  // the text for the user, resolved now
  bool showsInApp() const { return case_ != Case::appNotReady && case_ != Case::nothingToCopy; }
  const char* what() const noexcept override;
  bool operator==(const QuorvinIntentError& o) const { return case_ == o.case_; }

private:
  Case case_;
};

namespace QuorvinIntentBridge {

// The handler completes through `done` with a text, no text, or an error; it may call
// `done` later from any thread, and the main thread stays free meanwhile.
using Outcome = std::function<void(std::optional<std::string> text, std::exception_ptr error)>;
using Handler = std::function<void(const QuorvinCommand& command, Outcome done)>;

// The host's main thread; run() fails with appNotReady while none is set.
void setMainExecutor(Executor* main);
// Read and written on the main thread only.
void setHandler(std::optional<Handler> handler);
bool hasHandler();

// Callable from any thread: moves to the main thread, keeps the handler it finds
// there for the whole call, and completes on the main thread.
std::future<std::optional<std::string>> run(QuorvinCommand command);

}  // namespace QuorvinIntentBridge

}  // namespace quorvin
