// One entry of the dictation history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/iso_date.h"
#include "base/json.h"
#include "base/uuid.h"

namespace murvel {

struct DictationRecord {
  Uuid id;  // also the stem of the archived WAV file name
  TimePoint createdAt;
  std::string rawText;    // as the speech engine returned it
  std::string finalText;  // what was inserted
  std::string modeID;
  std::string modeName;
  std::optional<std::string> appName;
  std::optional<std::string> appBundleID;
  double audioDurationSeconds = 0;
  std::int64_t asrMs = 0;
  std::int64_t llmMs = 0;
  std::string engineName;  // display name of the engine that produced finalText
  bool wasCommandMode = false;
  std::optional<std::string> selectedInput;  // the selection a voice command worked on
  std::optional<std::string> audioFileName;  // "<UUID>.wav" in the audio archive

  std::int64_t totalMs() const { return asrMs + llmMs; }
  // Non-empty pieces between white space and line breaks.
  size_t wordCount() const;

  // Strict: the eleven non-optional keys must be present with their types; the four
  // optional ones may be missing or null.
  static DictationRecord fromJson(const json::Json& obj);
  // Optional fields only when present. A non-finite duration is written as 0, so one bad
  // measurement can never make the workspace unsavable.
  json::Json toJson() const;

  bool operator==(const DictationRecord&) const = default;
};

}  // namespace murvel

template <>
struct std::hash<murvel::DictationRecord> {
  size_t operator()(const murvel::DictationRecord& r) const noexcept;
};
