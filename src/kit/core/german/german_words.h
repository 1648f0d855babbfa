// The kit's fixed German vocabulary and the predicates built on it. Lookups compare
// the word exactly as given (in NFC): callers pass lower-case words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvin::GermanWords {

using Set = std::unordered_set<std::string>;
using Phrases = std::vector<std::vector<std::string>>;

const Set& articles();
const Set& determiners();
const Set& possessives();
const Set& quantifiers();
const Set& prepositions();
const Set& temporalPrepositions();
const Set& localPrepositions();
const Set& degreeWords();
const Set& personalPronouns();
const Set& objectPronouns();
const Set& negations();
const Set& conjunctions();
const Set& clauseConjunctions();
const Set& questionWords();
const Phrases& adverbialPhrases();
const Set& timeAdverbs();
const Set& weekdays();
const Set& months();
const Set& units();
const std::unordered_map<std::string, std::string>& unitSigns();
const Set& discourseParticles();
const Set& functionWords();
const Set& auxiliaries();
const Set& finiteVerbs();
const Set& abbreviations();
const Set& modalVerbs();
const Set& modalParticles();
const Set& greetings();
const Phrases& statementOpeners();
const Set& sayingVerbs();
const std::unordered_map<std::string, std::string>& misspellings();
const std::unordered_map<std::string, int>& cardinals();
const Set& enumerationAdverbs();

// Whether the set holds the word (compared in NFC, case as given).
bool contains(const Set& set, std::string_view word);

bool isDeterminer(std::string_view word);
std::optional<std::string> unitWord(std::string_view sign);
std::optional<std::string> canonicalUnit(std::string_view word);
bool startsWithAdverbialPhrase(const std::vector<std::string>& words);
bool mayBeFiniteVerb(std::string_view word);
bool isNumeric(std::string_view word);
bool hasAdjectiveEnding(std::string_view word);
bool isCardinal(std::string_view word);
bool isOrdinal(std::string_view word);

}  // namespace quorvin::GermanWords
