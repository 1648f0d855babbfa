#include "kit/core/link/keyboard_bridge.h"

#include <cmath>
#include <limits>

#include "base/json.h"
#include "kit/core/foundation/app_config.h"

namespace quorvin::KeyboardBridge {

namespace json = murvel::json;

namespace {

template <class E>
const json::CaseTable<E>& table();

template <>
const json::CaseTable<Mode>& table<Mode>() {
  static const json::CaseTable<Mode> t = {{Mode::dictate, "dictate"}, {Mode::reply, "reply"}};
  return t;
}
template <>
const json::CaseTable<Command::Kind>& table<Command::Kind>() {
  using K = Command::Kind;
  static const json::CaseTable<K> t = {{K::ping, "ping"},           {K::start, "start"},
                                       {K::stop, "stop"},           {K::cancel, "cancel"},
                                       {K::consumed, "consumed"},   {K::draft, "draft"},
                                       {K::selectProfile, "selectProfile"}, {K::endSession, "endSession"},
                                       {K::requestSession, "requestSession"}};
  return t;
}
template <>
const json::CaseTable<State::Phase>& table<State::Phase>() {
  using P = State::Phase;
  static const json::CaseTable<P> t = {
      {P::idle, "idle"}, {P::listening, "listening"}, {P::finalizing, "finalizing"}, {P::writing, "writing"}};
  return t;
}
template <>
const json::CaseTable<State::Issue>& table<State::Issue>() {
  using I = State::Issue;
  static const json::CaseTable<I> t = {{I::nothingHeard, "nothingHeard"},
                                       {I::tooShort, "tooShort"},
                                       {I::failed, "failed"},
                                       {I::speechPackMissing, "speechPackMissing"},
                                       {I::microphoneDenied, "microphoneDenied"},
                                       {I::writerUnavailable, "writerUnavailable"}};
  return t;
}

template <class E>
E required(const Json& obj, std::string_view key) {
  return json::decodeCase(table<E>(), json::requiredValue(obj, key), key);
}

template <class E>
std::optional<E> optional(const Json& obj, std::string_view key) {
  const Json* v = json::find(obj, key);
  if (!v) return std::nullopt;
  return json::decodeCase(table<E>(), *v, key);
}

Tone toneOf(const Json& v, std::string_view what) {
  auto t = toneFromRaw(json::asString(v, what));
  if (!t) throw json::DecodeError("unknown tone");
  return *t;
}

Uuid uuidOf(const Json& v, std::string_view what) { return json::Coder<Uuid>::decode(v, what); }

Json resultToJson(const Result& r) {
  Json drafts = Json::array();
  for (const Draft& d : r.drafts) drafts.push_back({{"tone", std::string(rawValue(d.tone))}, {"text", d.text}});
  return {{"id", r.id.str()}, {"mode", std::string(rawValue(r.mode))}, {"text", r.text}, {"drafts", drafts}};
}

Result resultFromJson(const Json& j) {
  const Json& o = json::asObject(j, "result");
  Result r;
  r.id = uuidOf(json::requiredValue(o, "id"), "id");
  r.mode = required<Mode>(o, "mode");
  r.text = json::requiredField<std::string>(o, "text");
  r.drafts = json::decodeList<Draft>(json::requiredValue(o, "drafts"), "drafts", [](const Json& e) {
    const Json& d = json::asObject(e, "draft");
    return Draft{toneOf(json::requiredValue(d, "tone"), "tone"), json::requiredField<std::string>(d, "text")};
  });
  return r;
}

}  // namespace

const std::string& commandNotification() {
  static const std::string n = AppConfig::bundleID() + ".keyboard.command";
  return n;
}
const std::string& stateNotification() {
  static const std::string n = AppConfig::bundleID() + ".keyboard.state";
  return n;
}
const std::vector<Tone>& replyTones() {
  static const std::vector<Tone> t = {Tone::casual, Tone::clear, Tone::polite};
  return t;
}
const std::vector<Mode>& allModes() {
  static const std::vector<Mode> m = {Mode::dictate, Mode::reply};
  return m;
}

std::string_view rawValue(Mode m) { return json::rawOfCase(table<Mode>(), m); }
std::string_view rawValue(Command::Kind k) { return json::rawOfCase(table<Command::Kind>(), k); }
std::string_view rawValue(State::Phase p) { return json::rawOfCase(table<State::Phase>(), p); }
std::string_view rawValue(State::Issue i) { return json::rawOfCase(table<State::Issue>(), i); }
std::optional<Mode> modeFromRaw(std::string_view raw) { return json::caseFromRaw(table<Mode>(), raw); }
std::optional<Command::Kind> kindFromRaw(std::string_view raw) { return json::caseFromRaw(table<Command::Kind>(), raw); }
std::optional<State::Phase> phaseFromRaw(std::string_view raw) { return json::caseFromRaw(table<State::Phase>(), raw); }
std::optional<State::Issue> issueFromRaw(std::string_view raw) { return json::caseFromRaw(table<State::Issue>(), raw); }

Json encodeDate(TimePoint t) { return murvel::secondsSince1970(t); }

TimePoint decodeDate(const Json& v, std::string_view what) {
  // Saturates far values; rounding to the microsecond gives back what was written.
  TimePoint t = murvel::fromSecondsSince1970(json::asDouble(v, what));
  return std::chrono::round<std::chrono::microseconds>(t);
}

double secondsBetween(TimePoint from, TimePoint to) {
  constexpr double tick = static_cast<double>(TimePoint::period::num) / static_cast<double>(TimePoint::period::den);
  std::int64_t ticks = 0;
  if (!__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &ticks))
    return static_cast<double>(ticks) * tick;
  return (static_cast<double>(to.time_since_epoch().count()) - static_cast<double>(from.time_since_epoch().count())) *
         tick;
}

Command Command::withoutContext() const {
  Command c = *this;
  c.context.reset();
  return c;
}

Json Command::toJson() const {
  Json j = {{"id", id.str()}, {"kind", std::string(rawValue(kind))}, {"mode", std::string(rawValue(mode))},
            {"sentAt", encodeDate(sentAt)}};
  if (context) j["context"] = *context;
  if (tone) j["tone"] = std::string(rawValue(*tone));
  if (profileID) j["profileID"] = *profileID;
  return j;
}

Command Command::fromJson(const Json& j) {
  const Json& o = json::asObject(j, "command");
  Command c;
  c.id = uuidOf(json::requiredValue(o, "id"), "id");
  c.kind = required<Kind>(o, "kind");
  c.mode = required<Mode>(o, "mode");
  c.context = json::optionalField<std::string>(o, "context");
  if (const Json* t = json::find(o, "tone")) c.tone = toneOf(*t, "tone");
  c.profileID = json::optionalField<std::string>(o, "profileID");
  c.sentAt = decodeDate(json::requiredValue(o, "sentAt"), "sentAt");
  return c;
}

std::optional<std::string> Result::draft(Tone tone) const {
  for (const Draft& d : drafts)
    if (d.tone == tone) return d.text;
  return std::nullopt;
}

bool State::isSessionActive(TimePoint t) const { return sessionUntil && *sessionUntil > t; }

std::int64_t State::secondsLeft(TimePoint t) const {
  if (!sessionUntil) return 0;
  double d = std::ceil(secondsBetween(t, *sessionUntil));
  if (!(d > 0)) return 0;
  // Converting a double past the int64 range is undefined: saturate first.
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(d);
}

Json State::toJson() const {
  if (!std::isfinite(level)) throw json::EncodeError("level is not finite");
  Json profilesJson = Json::array();
  for (const ProfileOption& p : profiles) profilesJson.push_back({{"id", p.id}, {"name", p.name}});
  Json j = {{"phase", std::string(rawValue(phase))},
            {"level", level},
            {"live", live},
            {"profileName", profileName},
            {"profiles", profilesJson},
            {"languageName", languageName},
            {"updatedAt", encodeDate(updatedAt)}};
  if (sessionUntil) j["sessionUntil"] = encodeDate(*sessionUntil);
  if (result) j["result"] = resultToJson(*result);
  if (issue) j["issue"] = std::string(rawValue(*issue));
  if (commandID) j["commandID"] = commandID->str();
  if (profileID) j["profileID"] = *profileID;
  return j;
}

State State::fromJson(const Json& j) {
  const Json& o = json::asObject(j, "state");
  State s;
  if (const Json* v = json::find(o, "sessionUntil")) s.sessionUntil = decodeDate(*v, "sessionUntil");
  s.phase = required<Phase>(o, "phase");
  // A double beyond float's range has no float value (the conversion would be undefined).
  const double level = json::requiredField<double>(o, "level");
  if (!(std::fabs(level) <= std::numeric_limits<float>::max())) throw json::DecodeError("level out of range");
  s.level = static_cast<float>(level);
  s.live = json::requiredField<std::string>(o, "live");
  if (const Json* v = json::find(o, "result")) s.result = resultFromJson(*v);
  s.issue = optional<Issue>(o, "issue");
  if (const Json* v = json::find(o, "commandID")) s.commandID = uuidOf(*v, "commandID");
  s.profileID = json::optionalField<std::string>(o, "profileID");
  s.profileName = json::requiredField<std::string>(o, "profileName");
  s.profiles = json::decodeList<ProfileOption>(json::requiredValue(o, "profiles"), "profiles", [](const Json& e) {
    const Json& p = json::asObject(e, "profile");
    return ProfileOption{json::requiredField<std::string>(p, "id"), json::requiredField<std::string>(p, "name")};
  });
  s.languageName = json::requiredField<std::string>(o, "languageName");
  s.updatedAt = decodeDate(json::requiredValue(o, "updatedAt"), "updatedAt");
  return s;
}

}  // namespace quorvin::KeyboardBridge
