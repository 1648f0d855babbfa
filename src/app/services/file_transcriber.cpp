/*
 * Converts the status kind and the selection to and from QML's strings through the virtual
 * accessors, caching nothing.
 */
#include "app/services/file_transcriber.h"

namespace murvel {

QString FileTranscriber::statusKind() const {
  switch (status().kind) {
    case Status::Kind::decoding: return QStringLiteral("decoding");
    case Status::Kind::transcribing: return QStringLiteral("transcribing");
    case Status::Kind::summarizing: return QStringLiteral("summarizing");
    case Status::Kind::error: return QStringLiteral("error");
    case Status::Kind::idle: return QStringLiteral("idle");
  }
  return QStringLiteral("idle");
}

QString FileTranscriber::activeResultIDText() const {
  // Empty text when no selection is set, even where activeResult() falls back to the newest.
  const auto& id = activeResultID();
  return id ? QString::fromStdString(id->str()) : QString();
}

void FileTranscriber::setActiveResultIDText(const QString& id) {
  if (id.isEmpty()) {
    setActiveResultID(std::nullopt);
    return;
  }
  // Text that does not parse leaves the selection unchanged; only empty text clears it.
  if (auto parsed = Uuid::parse(id.toStdString())) setActiveResultID(*parsed);
}

}  // namespace murvel
