// The sorter's word rule, word sets and reminder cue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace quorvin::Sorter {

namespace text = murvel::text;

// Runs of letters, number characters, "'", "’" and "-"; everything else separates.
std::vector<std::string> words(std::string_view text);

enum class WordSet {
  dateRemnants,
  abbreviations,
  joiners,
  englishMarkers,
  germanMarkers,
  sentenceWords,
  fillers,
  subjectDeterminers,
  pluralDeterminers,
  nonVerbWords,
  nonVerbAdverbs,
  verbParticles,
  reminderDropWords,
  todoTitleLeads,
};

// Whether the word, lower-cased, is an entry of the set.
bool isIn(WordSet set, std::string_view word);
// The entries of a set in NFC (for prefix tests).
const std::vector<std::string>& entries(WordSet set);

// Where a spoken reminder or to-do cue stands.
std::optional<text::TextRange> reminderCue(std::string_view text);

}  // namespace quorvin::Sorter
