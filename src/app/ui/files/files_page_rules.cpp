#include "app/ui/files/files_page_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "core/workspace/transcript_export.h"

namespace murvel::filespage {

namespace {

constexpr std::string_view kSeparator = " \xC2\xB7 ";  // " · "

bool containsLower(std::string_view haystack, const std::string& query) {
  return text::lowercased(haystack).find(query) != std::string::npos;
}

// Spaces and tabs only: a summary line keeps no other white space at its ends anyway.
std::string_view trimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void appendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A run of `marker` at `pos` opens emphasis when a non-space follows it and a closing
// run (preceded by a non-space) comes later; returns where that closing run starts.
std::optional<size_t> closingRun(std::string_view line, size_t pos, std::string_view marker) {
  const size_t inner = pos + marker.size();
  if (inner >= line.size() || isSpace(line[inner])) return std::nullopt;
  for (size_t at = line.find(marker, inner + 1); at != std::string_view::npos; at = line.find(marker, at + 1)) {
    if (isSpace(line[at - 1])) continue;
    // In a longer run ("***") the strong emphasis closes with the run's last two stars.
    if (marker == "**") {
      while (at + 2 < line.size() && line[at + 2] == '*') ++at;
      return at;
    }
    // "**" is never the closing run of a single "*".
    if (marker == "*" && at + 1 < line.size() && line[at + 1] == '*') {
      ++at;
      continue;
    }
    return at;
  }
  return std::nullopt;
}

void renderInline(std::string& out, std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '`') {
      const size_t end = line.find('`', i + 1);
      if (end != std::string_view::npos && end > i + 1) {
        out += "<code>";
        appendEscaped(out, line.substr(i + 1, end - i - 1));
        out += "</code>";
        i = end + 1;
        continue;
      }
    } else if (c == '*') {
      const bool strong = i + 1 < line.size() && line[i + 1] == '*';
      const std::string_view marker = strong ? "**" : "*";
      if (auto end = closingRun(line, i, marker)) {
        const size_t inner = i + marker.size();
        out += strong ? "<b>" : "<i>";
        renderInline(out, line.substr(inner, *end - inner));
        out += strong ? "</b>" : "</i>";
        i = *end + marker.size();
        continue;
      }
      if (strong) {
        appendEscaped(out, "**");
        i += 2;
        continue;
      }
    }
    appendEscaped(out, line.substr(i, 1));
    ++i;
  }
}

}  // namespace

std::string formatDuration(double seconds) {
  double rounded = std::isfinite(seconds) ? std::round(seconds) : 0;
  rounded = std::clamp(rounded, 1.0, 1e9);
  const long long total = static_cast<long long>(rounded);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
  return buffer;
}

int wordCount(std::string_view value) {
  int count = 0;
  const icu::UnicodeString s = text::toIcu(value);
  bool inWord = false;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    const bool space = text::isWhiteSpaceOrLineBreak(s.char32At(i));
    if (!space && !inWord) ++count;
    inWord = !space;
  }
  return count;
}

std::string exportBaseName(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

std::string safeSuggestedName(std::string_view name) {
  std::string out;
  for (char c : name) out += (c == '/' || c == '\0' || c == '\\') ? '-' : c;
  const size_t first = out.find_first_not_of(". ");
  out = first == std::string::npos ? std::string() : out.substr(first);
  return out.empty() ? "Transkript" : out;
}

std::vector<const MeetingRecord*> filteredMeetings(const std::vector<MeetingRecord>& meetings,
                                                   std::string_view query) {
  const std::string q = text::lowercased(text::trimmed(query));
  std::vector<const MeetingRecord*> out;
  for (const MeetingRecord& m : meetings) {
    bool match = q.empty() || containsLower(m.title, q) || containsLower(m.fullTranscript(), q);
    if (!match && m.summary) {
      match = containsLower(m.summary->executiveSummary, q) ||
              std::any_of(m.summary->decisions.begin(), m.summary->decisions.end(),
                          [&](const std::string& d) { return containsLower(d, q); }) ||
              std::any_of(m.summary->actionItems.begin(), m.summary->actionItems.end(),
                          [&](const std::string& a) { return containsLower(a, q); });
    }
    if (!match)
      match = std::any_of(m.segments.begin(), m.segments.end(), [&](const TranscriptSegment& s) {
        return containsLower(s.speaker.value_or(""), q);
      });
    if (match) out.push_back(&m);
  }
  return out;
}

const MeetingRecord* shownMeeting(const std::vector<MeetingRecord>& meetings,
                                  const std::vector<const MeetingRecord*>& filtered,
                                  const std::optional<Uuid>& activeID) {
  if (activeID)
    for (const MeetingRecord& m : meetings)
      if (m.id == *activeID) return &m;
  return filtered.empty() ? nullptr : filtered.front();
}

bool isHighlighted(const MeetingRecord& meeting, const std::vector<const MeetingRecord*>& filtered,
                   const std::optional<Uuid>& activeID) {
  if (activeID) return meeting.id == *activeID;
  return !filtered.empty() && filtered.front()->id == meeting.id;
}

std::vector<std::string> uniqueSpeakers(const MeetingRecord& meeting) {
  std::vector<std::string> out;
  for (const TranscriptSegment& s : meeting.segments) {
    if (!s.speaker || s.speaker->empty()) continue;
    if (std::find(out.begin(), out.end(), *s.speaker) == out.end()) out.push_back(*s.speaker);
  }
  return out;
}

std::optional<std::string> renameTarget(std::string_view draft, std::string_view oldName) {
  std::string name = text::trimmed(draft);
  if (name.empty() || name == oldName) return std::nullopt;
  return name;
}

std::string liveLine(double elapsedSeconds, bool capturingSystemAudio) {
  return "LIVE" + std::string(kSeparator) + TranscriptExporter::formatClock(elapsedSeconds) +
         std::string(kSeparator) + (capturingSystemAudio ? "MIKROFON + SYSTEMAUDIO" : "NUR MIKROFON");
}

std::string meetingInfoLine(const MeetingRecord& meeting) {
  return TranscriptExporter::formatClock(meeting.durationSeconds) + std::string(kSeparator) +
         std::to_string(meeting.segments.size()) + " ABSCHNITTE" + std::string(kSeparator) + "LOKAL";
}

std::string historyTitle(size_t filteredCount) { return "Meeting-Verlauf (" + std::to_string(filteredCount) + ")"; }

std::string noMatchText(std::string_view queryAsTyped) {
  return "Keine Meetings passend zu \xE2\x80\x9E" + std::string(queryAsTyped) + "\xE2\x80\x9C gefunden.";
}

StatusRow statusRow(const FileTranscriptionService::Status& status) {
  using Kind = FileTranscriptionService::Status::Kind;
  const std::string open = "\xE2\x80\x9E", close = "\xE2\x80\x9C", dots = " \xE2\x80\xA6";
  switch (status.kind) {
    case Kind::decoding: return {"Öffne Audiospur aus " + open + status.fileName + close + dots, {}, 0};
    case Kind::transcribing: {
      const int total = std::max(status.totalChunks, 1);
      const double progress = std::clamp(static_cast<double>(status.chunk) / total, 0.0, 1.0);
      return {"Transkribiere " + open + status.fileName + close + dots,
              std::to_string(status.chunk) + " / " + std::to_string(status.totalChunks), progress};
    }
    case Kind::summarizing: return {"Fasse " + open + status.fileName + close + " lokal zusammen" + dots, {}, 0};
    case Kind::error:
    case Kind::idle: break;
  }
  return {};
}

std::string resultInfoLine(const FileTranscriptionService::JobResult& result) {
  return formatDuration(result.audioSeconds) + std::string(kSeparator) + std::to_string(wordCount(result.transcript)) +
         " WÖRTER";
}

std::string inlineMarkdownHtml(std::string_view line) {
  std::string out;
  renderInline(out, line);
  return out;
}

std::vector<SummaryLine> summaryLines(std::string_view summary) {
  std::vector<SummaryLine> out;
  size_t start = 0;
  while (true) {
    const size_t end = summary.find_first_of("\r\n", start);
    std::string_view piece = trimSpacesAndTabs(summary.substr(start, end == std::string_view::npos ? end : end - start));
    if (piece.empty()) {
      out.push_back({true, {}});
    } else {
      std::string line;
      if (piece.starts_with("* ") || piece.starts_with("- "))
        line = "\xE2\x80\xA2 " + std::string(trimSpacesAndTabs(piece.substr(2)));
      else
        line = std::string(piece);
      out.push_back({false, inlineMarkdownHtml(line)});
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::vector<TranscriptSegment> exportSegments(const FileTranscriptionService::JobResult& result) {
  if (!result.segments.empty()) return result.segments;
  TranscriptSegment whole;
  whole.id = Uuid::random();
  whole.startSeconds = 0;
  whole.endSeconds = std::max(result.audioSeconds, 1.0);
  whole.text = result.transcript;
  return {whole};
}

}  // namespace murvel::filespage
