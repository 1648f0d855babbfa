#include "core/workspace/transcript_export.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

namespace {

struct FormatInfo {
  TranscriptExportFormat value;
  std::string_view raw, title, extension;
};

constexpr std::array<FormatInfo, 4> kFormats{{
    {TranscriptExportFormat::txt, "txt", "Text (.txt)", "txt"},
    {TranscriptExportFormat::markdown, "markdown", "Markdown (.md)", "md"},
    {TranscriptExportFormat::srt, "srt", "Untertitel (.srt)", "srt"},
    {TranscriptExportFormat::vtt, "vtt", "WebVTT (.vtt)", "vtt"},
}};

const FormatInfo& info(TranscriptExportFormat f) { return kFormats[static_cast<size_t>(f)]; }

// Well inside int64 after multiplying by 1000; beyond it a time cannot be printed and
// counts as zero, like a negative one.
constexpr double kLargestPrintable = 9.0e15;

std::int64_t printableMilliseconds(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds) || seconds > kLargestPrintable) return 0;
  return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

std::string subtitleTime(double seconds, char separator) {
  std::int64_t ms = printableMilliseconds(seconds);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 "%c%03" PRId64, ms / 3600000,
                (ms % 3600000) / 60000, (ms % 60000) / 1000, separator, ms % 1000);
  return buffer;
}

std::string cueTimes(const TranscriptSegment& s, char separator) {
  double end = std::max(s.endSeconds, s.startSeconds + 1);
  return subtitleTime(s.startSeconds, separator) + " --> " + subtitleTime(end, separator);
}

bool hasLabel(const TranscriptSegment& s) { return s.speaker && !s.speaker->empty(); }

std::string plainText(const std::vector<TranscriptSegment>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += "\n\n";
    if (hasLabel(segments[i])) out += *segments[i].speaker + ": ";
    out += segments[i].text;
  }
  return out;
}

std::string markdown(const std::vector<TranscriptSegment>& segments, std::string_view title,
                     const std::optional<std::string>& summary) {
  std::string out = "# " + std::string(title) + "\n\n";
  if (summary) {
    std::string trimmedSummary = text::trimmed(*summary);
    if (!trimmedSummary.empty()) out += trimmedSummary + "\n\n---\n\n";
  }
  out += "## Transkript\n\n";
  for (const auto& s : segments) {
    out += "**[" + TranscriptExporter::formatClock(s.startSeconds);
    out += hasLabel(s) ? "] " + *s.speaker + ":** " : std::string("]** ");
    out += s.text + "\n\n";
  }
  return text::trimmed(out) + "\n";
}

std::string srt(const std::vector<TranscriptSegment>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (i > 0) out += "\n\n";
    out += std::to_string(i + 1) + "\n" + cueTimes(s, ',') + "\n";
    if (s.speaker) out += *s.speaker + ": ";
    out += s.text;
  }
  return out + "\n";
}

std::string vtt(const std::vector<TranscriptSegment>& segments) {
  std::string out = "WEBVTT\n\n";
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (i > 0) out += "\n\n";
    out += cueTimes(s, '.') + "\n";
    if (s.speaker) out += "<v " + *s.speaker + ">";
    out += s.text;
  }
  return out + "\n";
}

}  // namespace

std::string_view rawValue(TranscriptExportFormat f) { return info(f).raw; }
std::string_view title(TranscriptExportFormat f) { return info(f).title; }
std::string_view fileExtension(TranscriptExportFormat f) { return info(f).extension; }

template <> std::optional<TranscriptExportFormat> fromRawValue<TranscriptExportFormat>(std::string_view raw) {
  for (const auto& f : kFormats)
    if (f.raw == raw) return f.value;
  return std::nullopt;
}

template <> const std::vector<TranscriptExportFormat>& allCases<TranscriptExportFormat>() {
  static const std::vector<TranscriptExportFormat> all{TranscriptExportFormat::txt, TranscriptExportFormat::markdown,
                                                       TranscriptExportFormat::srt, TranscriptExportFormat::vtt};
  return all;
}

namespace TranscriptExporter {

std::string formatClock(double seconds) {
  std::int64_t total = 0;
  if (seconds > 0 && std::isfinite(seconds) && seconds <= kLargestPrintable) total = static_cast<std::int64_t>(seconds);
  char buffer[64];
  if (total < 3600)
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64, total / 60, total % 60);
  else
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64 ":%02" PRId64, total / 3600, (total % 3600) / 60,
                  total % 60);
  return buffer;
}

std::string export_(const std::vector<TranscriptSegment>& segments, std::string_view title,
                    const std::optional<std::string>& summary, TranscriptExportFormat format) {
  switch (format) {
    case TranscriptExportFormat::txt: return plainText(segments);
    case TranscriptExportFormat::markdown: return markdown(segments, title, summary);
    case TranscriptExportFormat::srt: return srt(segments);
    case TranscriptExportFormat::vtt: return vtt(segments);
  }
  return {};
}

}  // namespace TranscriptExporter

}  // namespace murvel
