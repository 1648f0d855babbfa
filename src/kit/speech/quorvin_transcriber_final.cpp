// How a dictation of the hybrid transcriber ends: the final pass with its fallbacks,
// and the cancel.
#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/executor.h"
#include "kit/speech/quorvin_transcriber.h"
#include "kit/speech/quorvin_transcriber_detail.h"

namespace quorvin {

using detail::runWithin;
using detail::speechLog;

namespace {

std::string formatted(const char* format, double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string characters(const std::string& text) { return std::to_string(murvel::text::graphemeLength(text)); }

}  // namespace

bool QuorvinTranscriber::waitForFinalWriter() {
  auto ready = runWithin<bool>(limits_.finalWriterWait, finalWriterReady_);
  return ready && ready->value && *ready->value;
}

std::optional<std::string> QuorvinTranscriber::fallback(bool writerReady, const std::string& liveText,
                                                        const std::vector<float>& samples) {
  if (writerReady || !liveText.empty() || samples.empty()) return liveText;
  return std::nullopt;
}

std::string QuorvinTranscriber::finish() {
  std::shared_future<void> chain;
  {
    std::lock_guard l(bufferLock_);
    stopRequested_ = true;
    chain = resumeChain_;
  }
  if (chain.valid()) chain.wait();

  const std::vector<float> samples = stopCapture();
  bool live;
  TranscriptionStream stream;
  std::shared_ptr<LiveRecognizer> recognizer;
  {
    std::lock_guard l(bufferLock_);
    live = liveAvailable_;
    liveAvailable_ = false;
    stream = continuation_;
  }
  if (stream) stream->finish();
  {
    std::lock_guard l(bufferLock_);
    recognizer = recognizer_;
  }

  std::shared_future<std::string> liveTask;
  if (live) {
    auto result = std::make_shared<std::promise<std::string>>();
    liveTask = result->get_future().share();
    auto self = shared_from_this();
    const Duration limit = limits_.liveFinish;
    DetachedExecutor::shared().post([self, recognizer, result, limit] {
      auto finished = runWithin<std::string>(limit, [recognizer] { return recognizer->finish(); });
      if (finished && finished->value) {
        result->set_value(*finished->value);
        return;
      }
      if (!finished) Diagnostics::note("Live-Erkennung schließt nicht ab, weiter mit Parakeet");
      std::string current = recognizer->currentText();
      if (!finished) self->abandon(recognizer);
      result->set_value(std::move(current));
    });
  }
  auto liveText = [&] { return liveTask.valid() ? liveTask.get() : std::string(); };

  bool capturesFirst;
  std::string languageCode;
  {
    std::lock_guard l(bufferLock_);
    capturesFirst = capturesFirst_;
    languageCode = languageCode_;
  }
  bool writerReady = true;
  if (capturesFirst && !live) {
    writerReady = waitForFinalWriter();
    if (!writerReady) Diagnostics::note("Tastatur-Erkennung: Parakeet bei Fertig nicht geladen");
  }

  const auto startedAt = std::chrono::steady_clock::now();
  const double audioSeconds = static_cast<double>(samples.size()) / 16000.0;
  const Duration limit =
      std::max<Duration>(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(audioSeconds)),
                         limits_.finalPassFloor);
  WriteFinal write = writeFinal_;
  auto outcome = runWithin<std::optional<std::string>>(
      limit, [write, samples, languageCode] { return write(samples, languageCode); });

  if (!outcome) {
    Diagnostics::note("Parakeet antwortet nicht rechtzeitig, nehme System-Text");
    return liveText();
  }
  auto failed = [&](const std::string& errorType) {
    speechLog().error("Parakeet fehlgeschlagen, nehme System-Text: " + errorType + " <private>");
  };
  if (!outcome->error) {
    const std::optional<std::string>& text = *outcome->value;
    if (text && !text->empty()) {
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
      speechLog().info("Parakeet: " + formatted("%.1f", audioSeconds) + " s Ton in " + formatted("%.2f", took) +
                       " s, " + characters(*text) + " Zeichen");
      if (liveTask.valid()) {
        auto task = liveTask;
        auto ended = runWithin<bool>(limits_.afterFinal, [task] {
          task.wait();
          return true;
        });
        if (!ended) abandon(recognizer);
      }
      return *text;
    }
    const std::string live = liveText();
    speechLog().info("Parakeet ohne Text (" + formatted("%.1f", audioSeconds) + " s Ton), System: " +
                     characters(live) + " Zeichen");
    if (auto chosen = fallback(writerReady, live, samples)) return *chosen;
    failed(Diagnostics::errorType(std::make_exception_ptr(Failure::noRecognizer())));
    throw Failure::noRecognizer();
  }
  failed(Diagnostics::errorType(outcome->error));
  if (auto chosen = fallback(writerReady, liveText(), samples)) return *chosen;
  throw Failure::noRecognizer();
}

void QuorvinTranscriber::cancel() {
  std::shared_future<void> chain;
  {
    std::lock_guard l(bufferLock_);
    stopRequested_ = true;
    chain = resumeChain_;
  }
  if (chain.valid()) chain.wait();
  stopCapture();
  bool live;
  {
    std::lock_guard l(bufferLock_);
    live = liveAvailable_;
    liveAvailable_ = false;
  }
  if (live) {
    std::shared_ptr<LiveRecognizer> recognizer;
    {
      std::lock_guard l(bufferLock_);
      recognizer = recognizer_;
    }
    stopLive(recognizer);
  }
  TranscriptionStream stream;
  {
    std::lock_guard l(bufferLock_);
    stream = continuation_;
  }
  if (stream) stream->finish();
}

}  // namespace quorvin
