#include "app/ui/files/transcript_list_model.h"

#include "app/state/meeting_rules.h"
#include "base/text.h"
#include "core/workspace/transcript_export.h"

namespace murvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TranscriptListModel::show(const std::vector<TranscriptSegment>& segments) {
  if (segments == segments_) return;
  const bool countChanges = segments.size() != segments_.size();
  beginResetModel();
  segments_ = segments;
  endResetModel();
  if (countChanges) emit countChanged();
}

QVariantMap TranscriptListModel::row(const TranscriptSegment& s) {
  const std::string speaker = s.speaker.value_or("");
  return {{"clock", q(TranscriptExporter::formatClock(s.startSeconds))},
          {"speaker", q(text::uppercased(speaker))},
          {"speakerIsMe", speaker == meeting::kMicrophoneSpeaker},
          {"text", q(s.text)}};
}

int TranscriptListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const TranscriptSegment& s = segments_[static_cast<size_t>(index.row())];
  switch (role) {
    case clockRole: return q(TranscriptExporter::formatClock(s.startSeconds));
    case speakerRole: return q(text::uppercased(s.speaker.value_or("")));
    case speakerIsMeRole: return s.speaker == std::optional<std::string>(meeting::kMicrophoneSpeaker);
    case textRole: return q(s.text);
    default: return {};
  }
}

QHash<int, QByteArray> TranscriptListModel::roleNames() const {
  return {{clockRole, "clock"}, {speakerRole, "speaker"}, {speakerIsMeRole, "speakerIsMe"}, {textRole, "text"}};
}

}  // namespace murvel
