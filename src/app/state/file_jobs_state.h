// File transcription jobs started from the views: each runs with the workspace's
// dictionary, its spoken language and its settings; the results stay in the transcriber's
// memory and never reach the workspace.
//
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

#include "app/services/file_transcriber.h"
#include "app/state/feature_context.h"

namespace murvel {

class FileJobsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes its file jobs")
  Q_PROPERTY(QObject* transcriber READ transcriberObject CONSTANT)

public:
  FileJobsState(FeatureContext context, std::shared_ptr<FileTranscriber> transcriber, QObject* parent = nullptr);

  FileTranscriber& transcriber() const { return *transcriber_; }
  QObject* transcriberObject() const { return transcriber_.get(); }
  // The clock the views time their own flashes with.
  StateScheduler& scheduler() const { return *context_.scheduler; }

  // Only local files: a dropped web address never reaches the decoder.
  Q_INVOKABLE void transcribeFile(const QUrl& fileUrl);
  Q_INVOKABLE void summarizeFileResult(const QString& resultID);
  Q_INVOKABLE void deleteFileResult(const QString& resultID);
  // The result the page shows (empty: the newest).
  Q_INVOKABLE void selectFileResult(const QString& resultID);

private:
  FeatureContext context_;
  std::shared_ptr<FileTranscriber> transcriber_;
};

}  // namespace murvel
