// The kit's basic records: profiles with their tone and goal, the profile choice,
// one dictation of the history, and a dictionary word. Display texts are looked up
// through L10n when asked for and never stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/store/kit_json.h"

namespace quorvin {

using murvel::TimePoint;
using murvel::Uuid;

enum class Goal { insert, fileInApps, assistant };
enum class Tone { original, casual, polite, clear };
enum class DictationOrigin { app, keyboard };

std::string_view rawValue(Goal g);
std::string_view rawValue(Tone t);
std::string_view rawValue(DictationOrigin o);
std::optional<Goal> goalFromRaw(std::string_view raw);
std::optional<Tone> toneFromRaw(std::string_view raw);
std::optional<DictationOrigin> originFromRaw(std::string_view raw);
const std::vector<Goal>& allGoals();
const std::vector<Tone>& allTones();
const std::vector<Tone>& toneChoices();  // casual, clear, polite

std::string displayName(Tone t);  // "tone.<raw>"
std::string example(Tone t);      // "tone.<raw>.example"
std::optional<Tone> shownTone(Tone t);  // nothing for original
std::string word(Goal g);         // "target.<raw>"
std::string automaticWord();      // "main.profile.automatic"

struct Word {
  Uuid id;
  std::string text;
  bool fromContacts = false;
  std::optional<std::string> heard;
  std::optional<TimePoint> addedAt;

  bool operator==(const Word&) const = default;
  kitjson::Json toJson() const;
  // Strict: id, text and fromContacts required; a present optional of the wrong type fails.
  static Word fromJson(const kitjson::Json& v);
};

struct Profile {
  std::string id;
  std::string name;
  Tone tone = Tone::original;
  Goal goal = Goal::insert;
  std::string languageCode = "de-DE";
  bool isStarter = false;
  std::vector<std::string> appBundleIDs;
  std::optional<std::string> siriPhrase;
  bool polish = true;
  std::vector<Word> spellings;

  static constexpr int maxCustom = 20;
  static const std::vector<Profile>& starters();
  // "custom-" + eight lower-case hex digits of a new random UUID.
  static Profile custom(std::string name, Tone tone, Goal goal, std::vector<std::string> appBundleIDs);

  std::string displayName() const;
  std::string summary() const;  // tone name " · " goal word
  std::string siriSentence() const;
  std::string sample() const;
  std::string detailLine() const;
  std::optional<Profile> starterDefault() const;

  bool operator==(const Profile&) const = default;
  kitjson::Json toJson() const;
  // Tolerant: only a string "id" is required; every other key falls back on its own.
  static Profile fromJson(const kitjson::Json& v);
};

// The tone in which a text is written for a profile (original without one or when
// the profile does not polish).
Tone writtenTone(const Profile* profile);

class ProfileSelection {
public:
  static ProfileSelection automatic() { return ProfileSelection(std::nullopt); }
  static ProfileSelection profile(std::string id) { return ProfileSelection(std::move(id)); }

  bool isAutomatic() const { return !id_; }
  const std::optional<std::string>& profileID() const { return id_; }

  bool operator==(const ProfileSelection&) const = default;
  kitjson::Json toJson() const;
  // {"automatic": {}} or {"profile": {"_0": id}}; any other shape is a DecodeError.
  static ProfileSelection fromJson(const kitjson::Json& v);

private:
  explicit ProfileSelection(std::optional<std::string> id) : id_(std::move(id)) {}
  std::optional<std::string> id_;
};

struct Dictation {
  Uuid id;
  std::string text;
  std::string original;
  std::optional<std::string> profileID;
  Goal goal = Goal::insert;
  TimePoint createdAt{};
  std::optional<std::string> sourceAppName;
  double duration = 0;
  DictationOrigin origin = DictationOrigin::app;
  std::optional<bool> unpolished;
  std::optional<Tone> tone;
  std::optional<bool> copied;
  std::optional<std::string> language;

  Dictation() = default;
  // `original` nothing means the text itself.
  Dictation(Uuid id, std::string text, std::optional<std::string> original, std::optional<std::string> profileID,
            Goal goal, TimePoint createdAt, std::optional<std::string> sourceAppName, double duration,
            DictationOrigin origin, std::optional<Tone> tone);

  bool operator==(const Dictation&) const = default;
  // Throws EncodeError for a non-finite duration.
  kitjson::Json toJson() const;
  // Tolerant: only a string "text" is required; a missing id gives a new random one and
  // a missing date the moment of reading (`now`).
  static Dictation fromJson(const kitjson::Json& v, TimePoint now = std::chrono::system_clock::now());
};

}  // namespace quorvin

// Words are hashed over all five fields.
template <>
struct std::hash<quorvin::Word> {
  size_t operator()(const quorvin::Word& w) const noexcept;
};
