/*
 * Learns dictionary pairs from the edits a user makes to freshly pasted text. watch() creates a
 * Watch and schedules begin(), which finds the paste in the focused field and keeps the text
 * around it as anchors. poll() then rereads the field at intervals, runs the detector on the text
 * between the anchors when the value has changed, and reports a candidate once a later read finds
 * the value unchanged. A step either schedules the next one or calls end(), which gives the field
 * reference back.
 */
#include "app/engine/post_paste_correction_watcher.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/engine/active_app_context.h"
#include "app/engine/desktop_backends.h"
#include "app/engine/desktop_trust.h"
#include "base/characters.h"
#include "base/text.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

struct PostPasteCorrectionWatcher::Watch {
  std::string pasted;
  std::optional<std::string> target;
  std::vector<DictionaryEntry> dictionary;
  std::function<void(const Candidate&)> onCandidate;
  // Held from begin() until end(), which releases it; a Watch must not be dropped without passing
  // through end().
  std::optional<atspi::FieldRef> field;
  // Empty when the paste touches that end of the field; extractSlice() then takes the end itself
  // as the boundary.
  std::string prefixAnchor, suffixAnchor;
  std::string lastValue;
  // Belongs to lastValue: each changed value replaces it, or clears it when the detector finds
  // nothing.
  std::optional<Candidate> candidate;
  int polls = 0;
};

namespace {

constexpr std::chrono::milliseconds kFieldTimeout{800};

class AtspiFields : public PostPasteCorrectionWatcher::Fields {
public:
  bool isTrusted() override { return isDesktopTrusted(); }
  std::optional<atspi::FieldRef> focusedEditableElement() override {
    std::optional<int> pid;
    if (auto w = desktopBackends().frontmost().frontmostWindow()) pid = w->pid;
    auto field = atspi::FocusedText::shared().focusedField(pid, kFieldTimeout);
    if (!field) return std::nullopt;
    if (field->isPassword || !field->roleKnown) {
      // The caller sees only nullopt and could not release the reference itself.
      atspi::FocusedText::shared().release(field->ref);
      return std::nullopt;
    }
    return field->ref;
  }
  std::optional<std::string> readValue(atspi::FieldRef field) override {
    return atspi::FocusedText::shared().value(field, PostPasteCorrectionWatcher::kMaxValueCharacters, kFieldTimeout);
  }
  void release(atspi::FieldRef field) override { atspi::FocusedText::shared().release(field); }
  std::optional<std::string> frontmostBundleID() override { return ActiveAppContext::frontmostBundleID(); }
};

}  // namespace

PostPasteCorrectionWatcher::Detector PostPasteCorrectionWatcher::learnedWordDetector() {
  return [](std::string_view pasted, std::string_view edited,
            const std::vector<DictionaryEntry>& dictionary) -> std::optional<Candidate> {
    auto c = FastCleaner::detectLearnedWordCandidate(pasted, edited, dictionary);
    if (!c) return std::nullopt;
    return Candidate{c->spoken, c->written};
  };
}

PostPasteCorrectionWatcher::PostPasteCorrectionWatcher() : PostPasteCorrectionWatcher(learnedWordDetector()) {}

PostPasteCorrectionWatcher::PostPasteCorrectionWatcher(Detector detector)
    : PostPasteCorrectionWatcher(std::move(detector), std::make_shared<AtspiFields>(),
                                 [](std::chrono::milliseconds d, std::function<void()> fn) {
                                   // With the application object as context, the callback runs on
                                   // its thread and is dropped if that object is destroyed first.
                                   QTimer::singleShot(d, QCoreApplication::instance(), std::move(fn));
                                 }) {}

PostPasteCorrectionWatcher::PostPasteCorrectionWatcher(Detector detector, std::shared_ptr<Fields> fields,
                                                       Scheduler scheduler)
    : detector_(std::move(detector)),
      fields_(std::move(fields)),
      scheduler_(std::move(scheduler)),
      alive_(std::make_shared<bool>(true)) {}

PostPasteCorrectionWatcher::~PostPasteCorrectionWatcher() {
  // Releases the field while fields_ still exists; clearing the flag then stops callbacks the
  // scheduler still holds.
  cancel();
  *alive_ = false;
}

void PostPasteCorrectionWatcher::cancel() {
  if (watch_) end(watch_);
}

void PostPasteCorrectionWatcher::end(const std::shared_ptr<Watch>& watch) {
  if (watch->field) fields_->release(*watch->field);
  watch->field.reset();
  // cancel() passes watch_ itself, so the reset can empty the parameter too: it must stay the last
  // use of it.
  if (watch_ == watch) watch_.reset();
}

void PostPasteCorrectionWatcher::schedule(const std::shared_ptr<Watch>& watch, std::chrono::milliseconds delay,
                                          void (PostPasteCorrectionWatcher::*step)(const std::shared_ptr<Watch>&)) {
  // Holds the watcher and the watch weakly: a cancelled or replaced watch does nothing.
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<Watch> weak = watch;
  scheduler_(delay, [this, alive, weak, step] {
    auto a = alive.lock();
    auto w = weak.lock();
    // The flag is tested before watch_, a member that is gone once the watcher is destroyed. The
    // strong reference w keeps the Watch alive while the step ends it.
    if (!a || !*a || !w || watch_ != w) return;
    (this->*step)(w);
  });
}

void PostPasteCorrectionWatcher::watch(const std::string& pastedText,
                                       const std::optional<std::string>& targetAppBundleID,
                                       std::vector<DictionaryEntry> dictionary,
                                       std::function<void(const Candidate&)> onCandidate) {
  // Comes before the checks, so a call that is then refused still ends the earlier watch.
  cancel();
  if (!fields_->isTrusted()) return;
  std::string pasted = text::trimmed(pastedText);
  // Counts characters, not bytes: "äöü" takes six bytes in UTF-8 but is three characters and is
  // refused.
  if (text::graphemeLength(pasted) < kMinPastedCharacters) return;
  auto w = std::make_shared<Watch>();
  w->pasted = std::move(pasted);
  w->target = targetAppBundleID;
  w->dictionary = std::move(dictionary);
  w->onCandidate = std::move(onCandidate);
  watch_ = w;
  schedule(w, kFirstDelay, &PostPasteCorrectionWatcher::begin);
}

void PostPasteCorrectionWatcher::begin(const std::shared_ptr<Watch>& w) {
  w->field = fields_->focusedEditableElement();
  if (!w->field) return end(w);
  auto value = fields_->readValue(*w->field);
  if (!value) return end(w);
  // Takes the last occurrence if the text appears more than once. In "Hi Bob, call Anna now" with
  // "call Anna" pasted, at is 8 and the anchors are "Hi Bob, " and " now".
  const size_t at = value->rfind(w->pasted);
  if (at == std::string::npos) return end(w);
  w->prefixAnchor = text::graphemeSuffix(std::string_view(*value).substr(0, at), kAnchorCharacters);
  w->suffixAnchor = text::graphemePrefix(std::string_view(*value).substr(at + w->pasted.size()), kAnchorCharacters);
  w->lastValue = std::move(*value);
  w->candidate.reset();
  w->polls = 0;
  schedule(w, kPollInterval, &PostPasteCorrectionWatcher::poll);
}

void PostPasteCorrectionWatcher::poll(const std::shared_ptr<Watch>& w) {
  ++w->polls;
  if (w->target) {
    // An unknown front application does not end the watch; only a known, different one does.
    const auto front = fields_->frontmostBundleID();
    if (front && *front != *w->target) return end(w);
  }
  auto value = fields_->readValue(*w->field);
  if (!value) return end(w);
  // Two equal reads in a row mean the edit has come to rest. Without a candidate the field is
  // simply watched further.
  if (*value == w->lastValue) {
    if (w->candidate) {
      // Copied out because end() comes first: the callback then finds no watch running and may
      // start a new one.
      const Candidate candidate = *w->candidate;
      auto onCandidate = w->onCandidate;
      end(w);
      if (onCandidate) onCandidate(candidate);
      return;
    }
  } else {
    const auto slice = extractSlice(*value, w->prefixAnchor, w->suffixAnchor);
    w->candidate = slice ? detector_(w->pasted, *slice, w->dictionary) : std::nullopt;
    w->lastValue = std::move(*value);
  }
  // Tested after the comparison, so the fifteenth poll can still report, while an edit first seen
  // there is dropped.
  if (w->polls >= kMaxPolls) return end(w);
  schedule(w, kPollInterval, &PostPasteCorrectionWatcher::poll);
}

std::optional<std::string> PostPasteCorrectionWatcher::extractSlice(std::string_view value,
                                                                    std::string_view prefixAnchor,
                                                                    std::string_view suffixAnchor) {
  size_t start = 0;
  if (!prefixAnchor.empty()) {
    const size_t at = value.rfind(prefixAnchor);
    if (at == std::string_view::npos) return std::nullopt;
    start = at + prefixAnchor.size();
  }
  size_t end = value.size();
  if (!suffixAnchor.empty()) {
    // Searches from start so that a match inside or before the prefix is not taken. With the
    // anchors "Hi Bob, " and " now", "Hi Bob, call Hanna now" gives start 8, end 18 and the slice
    // "call Hanna".
    const size_t at = value.find(suffixAnchor, start);
    if (at == std::string_view::npos) return std::nullopt;
    end = at;
  }
  return text::trimmed(value.substr(start, end - start));
}

}  // namespace murvel
