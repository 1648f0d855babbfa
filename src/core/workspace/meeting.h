// Recorded meetings: timed transcript segments, the meeting record and its structured
// summary, with the reader that turns a language model's sectioned answer into a summary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_date.h"
#include "base/json.h"
#include "base/uuid.h"

namespace murvel {

struct TranscriptSegment {
  Uuid id;
  double startSeconds = 0;  // from the start of the recording or file
  double endSeconds = 0;
  std::optional<std::string> speaker;  // "Ich", "Teilnehmer", or none
  std::string text;

  static TranscriptSegment fromJson(const json::Json& obj);
  json::Json toJson() const;  // non-finite times are written as 0
  bool operator==(const TranscriptSegment&) const = default;
};

struct MeetingSummary {
  std::string title;
  std::string executiveSummary;
  std::vector<std::string> decisions;
  std::vector<std::string> actionItems;

  // "## Kurzfassung" with the summary, then decisions and tasks when there are any.
  std::string markdownBlock() const;

  // Reads a model's answer in the sections of the summary instruction. Never fails: an
  // answer without structure gives the fallback title and the whole trimmed answer.
  static MeetingSummary parse(std::string_view answer, std::string_view fallbackTitle);

  static MeetingSummary fromJson(const json::Json& obj);  // all four keys required
  json::Json toJson() const;
  bool operator==(const MeetingSummary&) const = default;
};

struct MeetingRecord {
  Uuid id;
  std::string title;
  TimePoint createdAt;
  double durationSeconds = 0;
  std::vector<TranscriptSegment> segments;  // in time order
  std::optional<MeetingSummary> summary;

  // Segment texts joined by an empty line; no speakers, no times.
  std::string fullTranscript() const;
  // Gives every segment spoken by `from` (exact match) the trimmed new name; a blank new
  // name changes nothing.
  void renameSpeaker(std::string_view from, std::string_view to);

  static MeetingRecord fromJson(const json::Json& obj);
  json::Json toJson() const;
  bool operator==(const MeetingRecord&) const = default;
};

}  // namespace murvel
