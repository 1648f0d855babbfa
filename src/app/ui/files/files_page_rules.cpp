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

// Horizontal white space: the line breaks have already split the summary.
std::string_view trimSpacesAndTabs(std::string_view s) { return text::trimWhere(s, text::isWhiteSpace); }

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

std::string suggestedExportName(std::string_view base, std::string_view extension, std::string_view fallback) {
  icu::UnicodeString cleaned;
  const char* p = base.data();
  const auto length = static_cast<int32_t>(base.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) cleaned.append(static_cast<UChar32>(0xFFFD));
    else if (c == '/' || c == '\\') cleaned.append(static_cast<UChar32>('-'));
    else if (u_charType(c) == U_CONTROL_CHAR || text::isLineBreak(c)) cleaned.append(static_cast<UChar32>(' '));
    else cleaned.append(c);
  }
  const std::string utf8 = text::toUtf8(cleaned);
  std::string_view name = text::trimWhere(utf8, text::isWhiteSpace);
  // A leading dot would hide the file.
  while (!name.empty() && name.front() == '.') name = text::trimWhere(name.substr(1), text::isWhiteSpace);
  constexpr size_t kMaxNameBytes = 255;
  const size_t room = kMaxNameBytes - std::min(kMaxNameBytes, extension.size() + 1);
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = text::trimWhere(name.substr(0, cut), text::isWhiteSpace);
  }
  if (name.empty()) name = fallback;
  return std::string(name) + "." + std::string(extension);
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

StatusRow statusRow(const FileTranscriber::Status& status) {
  using Kind = FileTranscriber::Status::Kind;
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

std::string resultInfoLine(const FileTranscriber::JobResult& result) {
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
  const auto addPiece = [&out](std::string_view raw) {
    const std::string_view piece = trimSpacesAndTabs(raw);
    if (piece.empty()) {
      out.push_back({true, {}});
      return;
    }
    std::string line;
    if (piece.starts_with("* ") || piece.starts_with("- "))
      line = "\xE2\x80\xA2 " + std::string(trimSpacesAndTabs(piece.substr(2)));
    else line = std::string(piece);
    // Rich text would fold runs of spaces and tabs into one space.
    out.push_back({false, "<span style=\"white-space:pre-wrap\">" + inlineMarkdownHtml(line) + "</span>"});
  };
  const char* p = summary.data();
  const auto length = static_cast<int32_t>(summary.size());
  int32_t start = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (!text::isLineBreak(c)) continue;
    addPiece(summary.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
    start = i;
  }
  addPiece(summary.substr(static_cast<size_t>(start)));
  return out;
}

std::vector<TranscriptSegment> exportSegments(const FileTranscriber::JobResult& result) {
  if (!result.segments.empty()) return result.segments;
  TranscriptSegment whole;
  whole.id = Uuid::random();
  whole.startSeconds = 0;
  whole.endSeconds = std::max(result.audioSeconds, 1.0);
  whole.text = result.transcript;
  return {whole};
}

}  // namespace murvel::filespage
