// After a paste, watches the focused text field for a short while (about 23 s), finds the
// pasted text again by the characters around it, notices when the user's edit of it comes
// to rest and proposes the correction once as a dictionary pair (spoken, written).
// Password fields, and fields whose role cannot be read, are never read. Field contents
// are never logged. One watch at a time; main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace/dictionary.h"
#include "platform/atspi/focused_text.h"

namespace murvel {

class PostPasteCorrectionWatcher {
public:
  struct Candidate {
    std::string spoken;
    std::string written;
    bool operator==(const Candidate&) const = default;
  };
  // The learned-word rule of the text clean-up (FastCleaner's detectLearnedWordCandidate).
  using Detector = std::function<std::optional<Candidate>(std::string_view pasted, std::string_view edited,
                                                          const std::vector<DictionaryEntry>& dictionary)>;
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  class Fields {
  public:
    virtual ~Fields() = default;
    virtual bool isTrusted() = 0;
    // The focused field unless it is a password field or its role cannot be read.
    virtual std::optional<atspi::FieldRef> focusedEditableElement() = 0;
    // Its text, if it has at most 20,000 characters.
    virtual std::optional<std::string> readValue(atspi::FieldRef field) = 0;
    virtual void release(atspi::FieldRef field) = 0;
    virtual std::optional<std::string> frontmostBundleID() = 0;
  };

  static constexpr std::chrono::milliseconds kFirstDelay{450};
  static constexpr std::chrono::milliseconds kPollInterval{1500};
  static constexpr int kMaxPolls = 15;
  static constexpr size_t kAnchorCharacters = 18;
  static constexpr size_t kMinPastedCharacters = 4;
  static constexpr size_t kMaxValueCharacters = 20000;

  // AT-SPI, Qt timers and the clean-up's learned-word rule.
  PostPasteCorrectionWatcher();
  explicit PostPasteCorrectionWatcher(Detector detector);  // AT-SPI and Qt timers
  static Detector learnedWordDetector();
  PostPasteCorrectionWatcher(Detector detector, std::shared_ptr<Fields> fields, Scheduler scheduler);
  ~PostPasteCorrectionWatcher();

  // Cancels the running watch and starts a new one; returns at once.
  void watch(const std::string& pastedText, const std::optional<std::string>& targetAppBundleID,
             std::vector<DictionaryEntry> dictionary, std::function<void(const Candidate&)> onCandidate);
  void cancel();
  bool isWatching() const { return watch_ != nullptr; }

  // The text between the last occurrence of the prefix anchor and the first following
  // occurrence of the suffix anchor, trimmed; nothing when an anchor is missing.
  static std::optional<std::string> extractSlice(std::string_view value, std::string_view prefixAnchor,
                                                 std::string_view suffixAnchor);

  struct Watch;

private:
  void begin(const std::shared_ptr<Watch>& watch);
  void poll(const std::shared_ptr<Watch>& watch);
  void end(const std::shared_ptr<Watch>& watch);
  void schedule(const std::shared_ptr<Watch>& watch, std::chrono::milliseconds delay, void (PostPasteCorrectionWatcher::*step)(const std::shared_ptr<Watch>&));

  Detector detector_;
  std::shared_ptr<Fields> fields_;
  Scheduler scheduler_;
  std::shared_ptr<Watch> watch_;
  std::shared_ptr<bool> alive_;
};

}  // namespace murvel
