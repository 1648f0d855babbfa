#include "app/state/file_jobs_state.h"

#include <QQmlEngine>

#include "app/state/refine_or_nothing.h"

namespace murvel {

namespace {

// Plain functions, not capturing lambdas: a coroutine's frame keeps its arguments.
QCoro::Task<FileTranscriber::Speech> recognise(SpeechServices* speech, std::vector<float> samples,
                                               std::string language) {
  auto recognising = speech->transcribe(std::move(samples), std::move(language));
  SpeechServices::SpeechResult r = co_await recognising;
  co_return FileTranscriber::Speech{std::move(r.text), r.ms};
}

FileTranscriber::TranscribeFn speechOf(SpeechServices& speech) {
  SpeechServices* target = &speech;
  return [target](std::vector<float> samples, std::string language) {
    return recognise(target, std::move(samples), std::move(language));
  };
}

}  // namespace

FileJobsState::FileJobsState(FeatureContext context, std::shared_ptr<FileTranscriber> transcriber, QObject* parent)
    : QObject(parent), context_(std::move(context)), transcriber_(std::move(transcriber)) {
  QQmlEngine::setObjectOwnership(transcriber_.get(), QQmlEngine::CppOwnership);
}

void FileJobsState::transcribeFile(const QUrl& fileUrl) {
  if (!fileUrl.isLocalFile() || fileUrl.toLocalFile().isEmpty()) return;
  const MurvelWorkspaceData& workspace = context_.workspace->data();
  auto job = transcriber_->transcribeFile(std::filesystem::path(fileUrl.toLocalFile().toStdString()),
                                          speechOf(*context_.services->speech), workspace.dictionary,
                                          std::string(isoCode(workspace.settings.language)));
  (void)job;
}

void FileJobsState::summarizeFileResult(const QString& resultID) {
  auto id = Uuid::parse(resultID.toStdString());
  if (!id) return;
  RefinementServices* refinement = context_.services->refinement.get();
  const MurvelWorkspaceData& workspace = context_.workspace->data();
  // Guarded as the dictation's refinement is: a failed or cancelled request answers
  // nothing, and the job ends without a summary instead of staying "summarizing".
  auto job = transcriber_->summarize(
      *id, [refinement](llmcore::RefineRequest request) { return refineOrNothing(refinement, std::move(request)); },
      workspace.settings, workspace.dictionary);
  (void)job;
}

void FileJobsState::deleteFileResult(const QString& resultID) {
  if (auto id = Uuid::parse(resultID.toStdString())) transcriber_->deleteResult(*id);
}

void FileJobsState::selectFileResult(const QString& resultID) { transcriber_->setActiveResultIDText(resultID); }

}  // namespace murvel
