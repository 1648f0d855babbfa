// The shared vocabulary of the keyboard extension and its host application: timing
// constants, notification names, and the records of the keyboard channel's files.
// Dates are seconds since 1970 in these files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/iso_date.h"
#include "base/uuid.h"
#include "kit/core/store/records.h"

namespace quorvin::KeyboardBridge {

using murvel::TimePoint;
using murvel::Uuid;
using Json = nlohmann::json;

inline constexpr double sessionLength = 300;
inline constexpr double responseTimeout = 1.5;
inline constexpr double replyContextLifetime = 300;
inline constexpr double commandLifetime = 20;
inline constexpr double startLifetime = 1;
inline constexpr double sessionRequestLifetime = 120;
const std::string& commandNotification();  // bundle id + ".keyboard.command"
const std::string& stateNotification();    // bundle id + ".keyboard.state"
const std::vector<Tone>& replyTones();     // casual, clear, polite

enum class Mode { dictate, reply };
const std::vector<Mode>& allModes();

// Dates of the channel's files: a JSON number of seconds since 1970 with fraction.
// A value far outside the range of instants saturates at its end.
Json encodeDate(TimePoint t);
TimePoint decodeDate(const Json& v, std::string_view what);
// `to` minus `from` in seconds, without overflow for instants at the ends of the range.
double secondsBetween(TimePoint from, TimePoint to);

struct Command {
  enum class Kind { ping, start, stop, cancel, consumed, draft, selectProfile, endSession, requestSession };

  Uuid id;
  Kind kind = Kind::ping;
  Mode mode = Mode::dictate;
  std::optional<std::string> context;
  std::optional<Tone> tone;
  std::optional<std::string> profileID;
  TimePoint sentAt{};

  Command withoutContext() const;
  bool operator==(const Command&) const = default;
  Json toJson() const;
  static Command fromJson(const Json& j);  // throws murvel::json::DecodeError
};

struct Draft {
  Tone tone = Tone::original;
  std::string text;
  bool operator==(const Draft&) const = default;
};

struct Result {
  Uuid id;
  Mode mode = Mode::dictate;
  std::string text;
  std::vector<Draft> drafts;

  std::optional<std::string> draft(Tone tone) const;
  bool operator==(const Result&) const = default;
};

struct State {
  enum class Phase { idle, listening, finalizing, writing };
  enum class Issue { nothingHeard, tooShort, failed, speechPackMissing, microphoneDenied, writerUnavailable };
  struct ProfileOption {
    std::string id;
    std::string name;
    bool operator==(const ProfileOption&) const = default;
  };

  std::optional<TimePoint> sessionUntil;
  Phase phase = Phase::idle;
  float level = 0;
  std::string live;
  std::optional<Result> result;
  std::optional<Issue> issue;
  std::optional<Uuid> commandID;
  std::optional<std::string> profileID;
  std::string profileName;
  std::vector<ProfileOption> profiles;
  std::string languageName;
  TimePoint updatedAt{};

  bool isSessionActive(TimePoint t) const;
  // Whole seconds left, rounded up; 0 when none are; saturates instead of overflowing.
  std::int64_t secondsLeft(TimePoint t) const;
  bool operator==(const State&) const = default;
  Json toJson() const;  // throws murvel::json::EncodeError for a level that is not finite
  static State fromJson(const Json& j);
};

// Raw JSON values of the enumerations.
std::string_view rawValue(Mode m);
std::string_view rawValue(Command::Kind k);
std::string_view rawValue(State::Phase p);
std::string_view rawValue(State::Issue i);
std::optional<Mode> modeFromRaw(std::string_view raw);
std::optional<Command::Kind> kindFromRaw(std::string_view raw);
std::optional<State::Phase> phaseFromRaw(std::string_view raw);
std::optional<State::Issue> issueFromRaw(std::string_view raw);

}  // namespace quorvin::KeyboardBridge
