// The text rules of the page "Dateien & Meetings": durations, counts, names for exported
// files, the meeting search and selection, speaker labels, the file job's status row and
// the line-by-line rendering of a file summary. Pure functions, no Qt types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/file_transcriber.h"
#include "base/uuid.h"
#include "core/workspace/meeting.h"

namespace murvel::filespage {

// Minutes and seconds ("%d:%02d"), the seconds rounded half away from zero and at least
// one; the minutes are not wrapped into hours.
std::string formatDuration(double seconds);

// The non-empty pieces of the text split at white space.
int wordCount(std::string_view text);

// The file name without its last extension ("interview.final.m4a" -> "interview.final").
std::string exportBaseName(std::string_view fileName);

// The name the save dialog proposes for an export: the base + "." + the extension. The
// base loses path separators, control and line break characters, leading dots and white
// space at its ends; left empty, it is the fallback. The whole name keeps within 255
// bytes, the base cut at a character boundary.
std::string suggestedExportName(std::string_view base, std::string_view extension, std::string_view fallback);
inline constexpr std::string_view kMeetingNameFallback = "Meeting";
inline constexpr std::string_view kResultNameFallback = "Transkript";

// ---- Meetings

// The meetings whose title, transcript, summary (not its title), decisions, tasks or
// speakers contain the trimmed, lower-cased query; all of them for an empty query.
std::vector<const MeetingRecord*> filteredMeetings(const std::vector<MeetingRecord>& meetings,
                                                   std::string_view query);

// The meeting shown while none records: the selected one among all meetings, else the
// first filtered one, else none.
const MeetingRecord* shownMeeting(const std::vector<MeetingRecord>& meetings,
                                  const std::vector<const MeetingRecord*>& filtered,
                                  const std::optional<Uuid>& activeID);

// The history row marked as selected: the selection, else (without one) the first
// filtered meeting.
bool isHighlighted(const MeetingRecord& meeting, const std::vector<const MeetingRecord*>& filtered,
                   const std::optional<Uuid>& activeID);

// Distinct non-empty speaker labels in the order they first speak (exact comparison).
std::vector<std::string> uniqueSpeakers(const MeetingRecord& meeting);

// The label a rename stores: the trimmed draft, when it is not empty and not the old one.
std::optional<std::string> renameTarget(std::string_view draft, std::string_view oldName);

// "LIVE · 01:05 · MIKROFON + SYSTEMAUDIO" or "... · NUR MIKROFON".
std::string liveLine(double elapsedSeconds, bool capturingSystemAudio);
// "02:05 · 2 ABSCHNITTE · LOKAL".
std::string meetingInfoLine(const MeetingRecord& meeting);
// "Meeting-Verlauf (N)".
std::string historyTitle(size_t filteredCount);
// The no-match line, quoting the query as typed.
std::string noMatchText(std::string_view queryAsTyped);

// ---- Files

// The status row's text, chunk column and bar (0...1); empty text for idle and errors.
struct StatusRow {
  std::string text;
  std::string chunkText;  // "2 / 5" while transcribing
  double progress = 0;
};
StatusRow statusRow(const FileTranscriber::Status& status);

// "1:05 · 42 WÖRTER".
std::string resultInfoLine(const FileTranscriber::JobResult& result);

// One line of a rendered summary: a 3 pt spacer, or rich text in which everything the
// summary wrote is escaped, its white space kept, and only emphasis, strong emphasis and
// code are marked up.
struct SummaryLine {
  bool spacer = false;
  std::string html;
};
// A line per piece between line break characters (each of a CR LF pair ends a piece).
std::vector<SummaryLine> summaryLines(std::string_view summary);
// Inline Markdown of one line: *em*, **strong**, `code`; everything else is literal text,
// HTML-escaped (so no link, image or tag of the input ever takes effect).
std::string inlineMarkdownHtml(std::string_view line);

// The segments a file result exports: its own, else one segment over the whole audio
// (at least one second) with the whole transcript and no speaker.
std::vector<TranscriptSegment> exportSegments(const FileTranscriber::JobResult& result);

}  // namespace murvel::filespage
