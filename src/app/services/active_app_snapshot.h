// What the user was working in when a dictation began: the frontmost application, its
// window title and the text selected in its focused field.
#pragma once

#include <optional>
#include <string>

namespace murvel {

struct ActiveAppSnapshot {
  std::optional<std::string> appName;
  std::optional<std::string> bundleID;
  std::optional<std::string> windowTitle;   // trimmed, at most 180 characters
  std::optional<std::string> selectedText;  // as the field reports it

  // A selection that is not only white space and line breaks.
  bool hasSelectedText() const;
  bool operator==(const ActiveAppSnapshot&) const = default;
};

}  // namespace murvel
