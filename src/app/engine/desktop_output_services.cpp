/*
 * Sends a dictation's text to other applications and notices how the user corrects it there.
 * Insertion and live streaming go straight to the text injector, while the clipboard is written
 * either through the session's data-control back end or through Qt. For a paste the watcher works
 * with the detector given to it at construction, which compares the pasted with the edited text,
 * and a learned word reaches the caller as a spoken and a written form.
 */
#include "app/engine/desktop_output_services.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/engine/desktop_backends.h"
#include "app/engine/post_paste_correction_watcher.h"
#include "app/engine/text_injector.h"
#include "core/text/fast_cleaner.h"

namespace murvel {

namespace {

// Converts the cleaner's result into the watcher's own Candidate type; std::nullopt means that the
// edit taught no word.
PostPasteCorrectionWatcher::Detector learnedWordDetector() {
  return [](std::string_view pasted, std::string_view edited,
            const std::vector<DictionaryEntry>& dictionary) -> std::optional<PostPasteCorrectionWatcher::Candidate> {
    auto c = FastCleaner::detectLearnedWordCandidate(pasted, edited, dictionary);
    if (!c) return std::nullopt;
    return PostPasteCorrectionWatcher::Candidate{c->spoken, c->written};
  };
}

}  // namespace

DesktopOutputServices::DesktopOutputServices()
    : injector_(TextInjector::forDesktop()),
      watcher_(std::make_unique<PostPasteCorrectionWatcher>(learnedWordDetector())) {}

DesktopOutputServices::~DesktopOutputServices() = default;

InsertionOutcome DesktopOutputServices::inject(const std::string& text, bool autoPaste, bool restore) {
  return injector_->inject(text, autoPaste, restore);
}

void DesktopOutputServices::beginLiveStream(bool restore) { injector_->beginLiveStream(restore); }
void DesktopOutputServices::endLiveStream(bool restore) { injector_->endLiveStream(restore); }

void DesktopOutputServices::setClipboardText(const std::string& text) {
  // On Wayland only the session's clipboard back end can set it from the background.
  if (desktop::isDataControl(desktopBackends().choice().clipboard)) {
    desktopBackends().clipboard()->setText(text);
    return;
  }
  // Without a Qt clipboard the text is dropped without a report to the caller.
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
  }
}

void DesktopOutputServices::watchCorrections(const std::string& pastedText,
                                             const std::optional<std::string>& targetBundleID,
                                             std::vector<DictionaryEntry> dictionary,
                                             std::function<void(std::string, std::string)> onCandidate) {
  // onCandidate must hold a function, since calling an empty std::function throws.
  watcher_->watch(pastedText, targetBundleID, std::move(dictionary),
                  [onCandidate = std::move(onCandidate)](const PostPasteCorrectionWatcher::Candidate& c) {
                    onCandidate(c.spoken, c.written);
                  });
}

void DesktopOutputServices::cancelCorrectionWatch() { watcher_->cancel(); }

}  // namespace murvel
