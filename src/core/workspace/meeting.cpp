#include "core/workspace/meeting.h"

#include "base/text.h"

namespace murvel {

TranscriptSegment TranscriptSegment::fromJson(const json::Json& obj) {
  json::asObject(obj, "segment");
  using json::requiredField;
  return {requiredField<Uuid>(obj, "id"), requiredField<double>(obj, "startSeconds"),
          requiredField<double>(obj, "endSeconds"), json::optionalField<std::string>(obj, "speaker"),
          requiredField<std::string>(obj, "text")};
}

json::Json TranscriptSegment::toJson() const {
  json::Json j = json::Json::object();
  j["id"] = json::encode(id);
  j["startSeconds"] = json::finiteOr(startSeconds, 0);
  j["endSeconds"] = json::finiteOr(endSeconds, 0);
  j["text"] = text;
  if (speaker) j["speaker"] = *speaker;
  return j;
}

std::string MeetingSummary::markdownBlock() const {
  std::string out = "## Kurzfassung\n\n" + executiveSummary + "\n";
  auto section = [&out](const char* heading, const std::vector<std::string>& items, const char* marker) {
    if (items.empty()) return;
    out += heading;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += "\n";
      out += marker + items[i];
    }
    out += "\n";
  };
  section("\n## Entscheidungen\n\n", decisions, "- ");
  section("\n## Aufgaben\n\n", actionItems, "- [ ] ");
  return out;
}

MeetingSummary MeetingSummary::fromJson(const json::Json& obj) {
  json::asObject(obj, "summary");
  return {json::requiredField<std::string>(obj, "title"), json::requiredField<std::string>(obj, "executiveSummary"),
          json::stringList(json::requiredValue(obj, "decisions"), "decisions"),
          json::stringList(json::requiredValue(obj, "actionItems"), "actionItems")};
}

json::Json MeetingSummary::toJson() const {
  return {{"title", title}, {"executiveSummary", executiveSummary}, {"decisions", decisions},
          {"actionItems", actionItems}};
}

std::string MeetingRecord::fullTranscript() const {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += segments[i].text;
  }
  return out;
}

void MeetingRecord::renameSpeaker(std::string_view from, std::string_view to) {
  std::string name = text::trimmed(to);
  if (name.empty()) return;
  for (auto& s : segments)
    if (s.speaker && *s.speaker == from) s.speaker = name;
}

MeetingRecord MeetingRecord::fromJson(const json::Json& obj) {
  json::asObject(obj, "meeting");
  MeetingRecord m;
  m.id = json::requiredField<Uuid>(obj, "id");
  m.title = json::requiredField<std::string>(obj, "title");
  m.createdAt = json::requiredField<TimePoint>(obj, "createdAt");
  m.durationSeconds = json::requiredField<double>(obj, "durationSeconds");
  m.segments = json::decodeList<TranscriptSegment>(json::requiredValue(obj, "segments"), "segments",
                                                   TranscriptSegment::fromJson);
  if (const json::Json* s = json::find(obj, "summary")) m.summary = MeetingSummary::fromJson(*s);
  return m;
}

json::Json MeetingRecord::toJson() const {
  json::Json segs = json::Json::array();
  for (const auto& s : segments) segs.push_back(s.toJson());
  json::Json j = json::Json::object();
  j["id"] = json::encode(id);
  j["title"] = title;
  j["createdAt"] = json::encode(createdAt);
  j["durationSeconds"] = json::finiteOr(durationSeconds, 0);
  j["segments"] = std::move(segs);
  if (summary) j["summary"] = summary->toJson();
  return j;
}

}  // namespace murvel
