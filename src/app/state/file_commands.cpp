// File transcription jobs started from the views, with the workspace's dictionary, its
// spoken language and its settings.
#include "app/engine/file_transcription_service.h"
#include "app/engine/updater_controller.h"
#include "app/state/murvel_app_state.h"

namespace murvel {

namespace {

// A plain function, not a capturing lambda: a coroutine's frame keeps its arguments.
QCoro::Task<FileTranscriptionService::Speech> recognise(SpeechServices* speech, std::vector<float> samples,
                                                        std::string language) {
  auto recognising = speech->transcribe(std::move(samples), std::move(language));
  SpeechServices::SpeechResult r = co_await recognising;
  co_return FileTranscriptionService::Speech{std::move(r.text), r.ms};
}

FileTranscriptionService::TranscribeFn speechOf(SpeechServices& speech) {
  SpeechServices* target = &speech;
  return [target](std::vector<float> samples, std::string language) {
    return recognise(target, std::move(samples), std::move(language));
  };
}

}  // namespace

QObject* MurvelAppState::fileTranscriberObject() const { return fileTranscriber_.get(); }
QObject* MurvelAppState::updaterObject() const { return updater_.get(); }

void MurvelAppState::transcribeFile(const QUrl& fileUrl) {
  // Only local files: a dropped web address never reaches the decoder.
  if (!fileUrl.isLocalFile() || fileUrl.toLocalFile().isEmpty()) return;
  auto job = fileTranscriber_->transcribeFile(std::filesystem::path(fileUrl.toLocalFile().toStdString()),
                                              speechOf(*services_.speech), workspace_.dictionary,
                                              std::string(isoCode(workspace_.settings.language)));
  (void)job;
}

void MurvelAppState::summarizeFileResult(const QString& resultID) {
  auto id = Uuid::parse(resultID.toStdString());
  if (!id) return;
  // Guarded as the dictation's refinement is: a failed or cancelled request answers
  // nothing, and the job ends without a summary instead of staying "summarizing".
  auto job = fileTranscriber_->summarize(
      *id, [this](llmcore::RefineRequest request) { return refineOrNothing(std::move(request)); }, workspace_.settings,
      workspace_.dictionary);
  (void)job;
}

void MurvelAppState::deleteFileResult(const QString& resultID) {
  if (auto id = Uuid::parse(resultID.toStdString())) fileTranscriber_->deleteResult(*id);
}

}  // namespace murvel
