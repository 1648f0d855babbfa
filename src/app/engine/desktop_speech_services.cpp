/*
 * Translates between the dictation's types and the speech service's: std::string to QString and
 * back, and the service's state to a SpeechStatus, a reason text or a yes or no. The state is read
 * afresh on each query; nothing is cached here.
 */
#include "app/engine/desktop_speech_services.h"

#include "app/engine/parakeet_service.h"

namespace murvel {

QCoro::Task<SpeechServices::SpeechResult> DesktopSpeechServices::transcribe(std::vector<float> samples,
                                                                            std::string languageCode) {
  auto task = parakeet_.transcribe(std::move(samples), QString::fromStdString(languageCode));
  ParakeetService::Transcription t = co_await task;
  co_return SpeechResult{t.text.toStdString(), t.ms};
}

QCoro::Task<> DesktopSpeechServices::warmUpSpeech() {
  auto task = parakeet_.warmUpIfInstalled();
  co_await task;
}

std::optional<std::string> DesktopSpeechServices::speechNotReadyReason() const {
  if (parakeet_.state().kind == ParakeetService::State::Kind::ready) return std::nullopt;
  return ParakeetService::notReadyMessage(parakeet_.isDownloadedOnDisk()).toStdString();
}

bool DesktopSpeechServices::speechModelMissing() const {
  const auto kind = parakeet_.state().kind;
  if (kind == ParakeetService::State::Kind::ready) return false;
  // A failed state counts as missing even with the files on disk. While a download runs and the
  // disk check is still false the answer is true; loading with the files present gives false.
  return kind == ParakeetService::State::Kind::failed || !parakeet_.isDownloadedOnDisk();
}

SpeechServices::SpeechStatus DesktopSpeechServices::speechStatus(double* progress) const {
  const auto& s = parakeet_.state();
  // Written in every state, not just while downloading; pass null to leave it out.
  if (progress) *progress = s.progress;
  using K = ParakeetService::State::Kind;
  switch (s.kind) {
    case K::idle: return SpeechStatus::idle;
    case K::missing: return SpeechStatus::missing;
    case K::downloading: return SpeechStatus::downloading;
    case K::loading: return SpeechStatus::loading;
    case K::ready: return SpeechStatus::ready;
    case K::failed: return SpeechStatus::failed;
  }
  return SpeechStatus::idle;
}

QObject* DesktopSpeechServices::speechServiceObject() { return &parakeet_; }

}  // namespace murvel
