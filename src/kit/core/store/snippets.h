// Voice snippets: a spoken trigger that stands for a stored expansion. Validation of
// new or synced snippets, and their application to a finished dictation.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/store/records.h"

namespace quorvin {

struct Snippet {
  Uuid id;
  std::string trigger;    // as entered
  std::string expansion;  // inserted exactly as stored

  bool operator==(const Snippet&) const = default;
  kitjson::Json toJson() const;
  static Snippet fromJson(const kitjson::Json& v);  // all three keys required
};

struct SnippetError {
  enum class Kind { triggerTooLong, emptyTrigger, emptyExpansion, duplicateTrigger, conflictsWithWord };
  Kind kind;
  int max = 0;  // triggerTooLong only

  bool operator==(const SnippetError&) const = default;
};

class Snippets {
public:
  Snippets() = delete;
  static constexpr int maxTriggerLength = 60;  // user-perceived characters

  static std::string normalized(std::string_view text);
  // Nothing when the snippet may be stored, else the first failing check.
  static std::optional<SnippetError> validate(std::string_view trigger, std::string_view expansion,
                                              const std::optional<Uuid>& id, const std::vector<Snippet>& existing,
                                              const std::vector<Word>& words);
  static std::optional<SnippetError> validate(const Snippet& snippet, const std::vector<Snippet>& existing,
                                              const std::vector<Word>& words);
  static std::string apply(std::string_view text, const std::vector<Snippet>& snippets);

  // The expansion when the whole utterance is one trigger.
  static std::optional<std::string> standalone(std::string_view text, const std::map<std::string, std::string>& byKey);
  static std::string tidy(std::string_view text);
};

}  // namespace quorvin
