// Text of transcript files: plain text, Markdown, SRT and WebVTT, and the short clock
// form of a time. Pure functions; writing the file is the caller's work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/meeting.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

enum class TranscriptExportFormat { txt, markdown, srt, vtt };

std::string_view rawValue(TranscriptExportFormat f);
std::string_view title(TranscriptExportFormat f);
std::string_view fileExtension(TranscriptExportFormat f);
template <> std::optional<TranscriptExportFormat> fromRawValue<TranscriptExportFormat>(std::string_view raw);
template <> const std::vector<TranscriptExportFormat>& allCases<TranscriptExportFormat>();

namespace TranscriptExporter {

// The file's text. Only Markdown uses the title and the summary. Never fails.
std::string export_(const std::vector<TranscriptSegment>& segments, std::string_view title,
                    const std::optional<std::string>& summary, TranscriptExportFormat format);

// "mm:ss", or "h:mm:ss" from one hour on; negative, non-finite and out-of-range times
// print as zero.
std::string formatClock(double seconds);

}  // namespace TranscriptExporter

}  // namespace murvel
