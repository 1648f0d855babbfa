/*
 * Turns words, profiles, profile selections and dictations into JSON and back, and supplies the
 * localized texts shown for tones, goals and profiles. Enum values pass through one table per
 * type, used in both directions. Decoding throws only where a value cannot do without a field and
 * otherwise falls back to a default, which decides whether the store sets an element apart as
 * undecodable or loads it with gaps filled. Optional fields that are unset are left out when
 * writing.
 */
#include "kit/core/store/records.h"

#include <cmath>

#include "base/text.h"
#include "kit/core/foundation/l10n.h"

namespace quorvin {

namespace mj = murvel::json;
using kitjson::Json;
using kitjson::tolerant;

namespace {

// These strings are what the files hold. Renaming one makes stored values unknown, and tolerant
// decoding then silently replaces them with the default.
const mj::CaseTable<Goal>& goalTable() {
  static const mj::CaseTable<Goal> t = {{Goal::insert, "insert"}, {Goal::fileInApps, "fileInApps"}, {Goal::assistant, "assistant"}};
  return t;
}
const mj::CaseTable<Tone>& toneTable() {
  static const mj::CaseTable<Tone> t = {
      {Tone::original, "original"}, {Tone::casual, "casual"}, {Tone::polite, "polite"}, {Tone::clear, "clear"}};
  return t;
}
const mj::CaseTable<DictationOrigin>& originTable() {
  static const mj::CaseTable<DictationOrigin> t = {{DictationOrigin::app, "app"}, {DictationOrigin::keyboard, "keyboard"}};
  return t;
}

// A missing key, a value that is not a string and an unknown name all give none, and the caller
// picks the fallback.
template <class E>
std::optional<E> tolerantCase(const Json& obj, std::string_view key, const mj::CaseTable<E>& table) {
  const Json* v = mj::find(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return mj::caseFromRaw(table, v->get<std::string>());
}

std::vector<Word> tolerantWords(const Json& obj, std::string_view key) {
  const Json* v = mj::find(obj, key);
  if (!v || !v->is_array()) return {};
  try {
    return mj::decodeList<Word>(*v, key, [](const Json& e) { return Word::fromJson(e); });
  } catch (const mj::DecodeError&) {
    // When decoding the list throws, the result is empty rather than the words read so far, and
    // the profile around it still decodes.
    return {};
  }
}

}  // namespace

std::string_view rawValue(Goal g) { return mj::rawOfCase(goalTable(), g); }
std::string_view rawValue(Tone t) { return mj::rawOfCase(toneTable(), t); }
std::string_view rawValue(DictationOrigin o) { return mj::rawOfCase(originTable(), o); }
std::optional<Goal> goalFromRaw(std::string_view raw) { return mj::caseFromRaw(goalTable(), raw); }
std::optional<Tone> toneFromRaw(std::string_view raw) { return mj::caseFromRaw(toneTable(), raw); }
std::optional<DictationOrigin> originFromRaw(std::string_view raw) { return mj::caseFromRaw(originTable(), raw); }

const std::vector<Goal>& allGoals() {
  static const std::vector<Goal> all = {Goal::insert, Goal::fileInApps, Goal::assistant};
  return all;
}
const std::vector<Tone>& allTones() {
  static const std::vector<Tone> all = {Tone::original, Tone::casual, Tone::polite, Tone::clear};
  return all;
}
// Leaves out Tone::original, in line with shownTone(), and has its own order, so it cannot be
// replaced by allTones().
const std::vector<Tone>& toneChoices() {
  static const std::vector<Tone> choices = {Tone::casual, Tone::clear, Tone::polite};
  return choices;
}

// Keys are spelled out so that the string-table tests find each of them.
std::string displayName(Tone t) {
  switch (t) {
    case Tone::original: return L10n::string(L10n::key("tone.original"));
    case Tone::casual: return L10n::string(L10n::key("tone.casual"));
    case Tone::polite: return L10n::string(L10n::key("tone.polite"));
    case Tone::clear: return L10n::string(L10n::key("tone.clear"));
  }
  // Reached only by a value outside the enum. A new tone needs a case here and in example(), or
  // its text is empty.
  return {};
}

std::string example(Tone t) {
  switch (t) {
    case Tone::original: return L10n::string(L10n::key("tone.original.example"));
    case Tone::casual: return L10n::string(L10n::key("tone.casual.example"));
    case Tone::polite: return L10n::string(L10n::key("tone.polite.example"));
    case Tone::clear: return L10n::string(L10n::key("tone.clear.example"));
  }
  return {};
}

// Tone::original has no shown form. Callers that need a text fall back to Tone::clear, so a custom
// profile set to original shows the example for clear.
std::optional<Tone> shownTone(Tone t) {
  if (t == Tone::original) return std::nullopt;
  return t;
}

std::string word(Goal g) {
  switch (g) {
    case Goal::insert: return L10n::string(L10n::key("target.insert"));
    case Goal::fileInApps: return L10n::string(L10n::key("target.fileInApps"));
    case Goal::assistant: return L10n::string(L10n::key("target.assistant"));
  }
  return {};
}

std::string automaticWord() { return L10n::string(L10n::key("main.profile.automatic")); }

// Switching polish off overrides the profile's tone: a profile with Tone::polite and polish false
// gives Tone::original, just as no profile does.
Tone writtenTone(const Profile* profile) {
  if (!profile || !profile->polish) return Tone::original;
  return profile->tone;
}

// Word

Json Word::toJson() const {
  Json j = {{"id", id.str()}, {"text", text}, {"fromContacts", fromContacts}};
  if (heard) j["heard"] = *heard;
  if (addedAt) j["addedAt"] = kitjson::encodeDate(*addedAt);
  return j;
}

// Strict on id, text and fromContacts: a word lacking one of them throws, and the store then keeps
// its raw element instead of inventing values.
Word Word::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "word");
  Word w;
  w.id = mj::requiredField<Uuid>(o, "id");
  w.text = mj::requiredField<std::string>(o, "text");
  w.fromContacts = mj::requiredField<bool>(o, "fromContacts");
  w.heard = mj::optionalField<std::string>(o, "heard");
  w.addedAt = mj::optionalField<TimePoint>(o, "addedAt");
  return w;
}

// Profile

const std::vector<Profile>& Profile::starters() {
  // Built once, on the first call. The ids are part of the string-table keys in displayName() and
  // sample() and are matched by starterDefault(), so changing one breaks those lookups and
  // profiles already stored.
  static const std::vector<Profile> list = [] {
    auto starter = [](const char* id, const char* name, Tone tone, Goal goal, std::vector<std::string> apps) {
      // The values are positional and must follow the order of Profile's fields: after the
      // language come isStarter, the app list, the Siri phrase, polish and the spellings.
      return Profile{id, name, tone, goal, "de-DE", true, std::move(apps), std::nullopt, true, {}};
    };
    return std::vector<Profile>{
        starter("privat", "Privat", Tone::casual, Goal::insert, {"net.whatsapp.WhatsApp", "com.apple.MobileSMS"}),
        starter("mail", "Mail", Tone::polite, Goal::insert, {"com.apple.mobilemail", "com.google.Gmail"}),
        starter("arbeit", "Arbeit", Tone::clear, Goal::insert, {"com.tinyspeck.chatlyio", "com.microsoft.skype.teams"}),
        starter("notizen", "Notizen", Tone::clear, Goal::fileInApps, {"com.apple.mobilenotes"}),
    };
  }();
  return list;
}

Profile Profile::custom(std::string name, Tone tone, Goal goal, std::vector<std::string> appBundleIDs) {
  // Takes the first eight characters of a random Uuid, giving an id such as "custom-3f2a9c1e". The
  // prefix keeps it apart from the starters' ids; it is not compared with existing profiles.
  std::string id = "custom-" + murvel::text::lowercased(Uuid::random().str().substr(0, 8));
  return Profile{std::move(id), std::move(name), tone, goal, "de-DE", false, std::move(appBundleIDs), std::nullopt, true, {}};
}

// A starter's stored name is ignored: the text comes from the string table by id, for example
// "profile.mail", and so follows the language.
std::string Profile::displayName() const {
  if (!isStarter) return name;
  return L10n::string("profile." + id);
}

std::string Profile::summary() const { return quorvin::displayName(tone) + " \u00B7 " + word(goal); }

std::string Profile::siriSentence() const {
  // An empty phrase counts as none, so the default sentence is used.
  if (siriPhrase && !siriPhrase->empty()) return *siriPhrase;
  return L10n::format(L10n::key("profile.siriDefault"), {displayName()});
}

std::string Profile::sample() const {
  if (isStarter) return L10n::string("profile." + id + ".sample");
  return example(shownTone(tone).value_or(Tone::clear));
}

std::string Profile::detailLine() const {
  return L10n::format(L10n::key("profile.toneLine"), {quorvin::displayName(shownTone(tone).value_or(Tone::clear))});
}

// Gives the built-in values for a starter, not the user's edited ones. A profile flagged as a
// starter whose id is not in the list gives none.
std::optional<Profile> Profile::starterDefault() const {
  if (!isStarter) return std::nullopt;
  for (const Profile& p : starters())
    if (p.id == id) return p;
  return std::nullopt;
}

Json Profile::toJson() const {
  Json spellingList = Json::array();
  for (const Word& w : spellings) spellingList.push_back(w.toJson());
  Json j = {{"id", id},
            {"name", name},
            {"tone", std::string(rawValue(tone))},
            {"goal", std::string(rawValue(goal))},
            {"languageCode", languageCode},
            {"isStarter", isStarter},
            {"appBundleIDs", appBundleIDs},
            {"polish", polish},
            {"spellings", spellingList}};
  if (siriPhrase) j["siriPhrase"] = *siriPhrase;
  return j;
}

// Only the id is required. {"id": "mail"} alone decodes with an empty name, Tone::original,
// Goal::insert, "de-DE", isStarter false and polish true. A damaged field therefore does not make
// the profile undecodable; its default is what the next save writes.
Profile Profile::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "profile");
  Profile p;
  p.id = mj::requiredField<std::string>(o, "id");
  p.name = tolerant<std::string>(o, "name").value_or("");
  p.tone = tolerantCase(o, "tone", toneTable()).value_or(Tone::original);
  p.goal = tolerantCase(o, "goal", goalTable()).value_or(Goal::insert);
  p.languageCode = tolerant<std::string>(o, "languageCode").value_or("de-DE");
  p.isStarter = tolerant<bool>(o, "isStarter").value_or(false);
  p.appBundleIDs = kitjson::tolerantStrings(o, "appBundleIDs").value_or(std::vector<std::string>{});
  p.siriPhrase = tolerant<std::string>(o, "siriPhrase");
  p.polish = tolerant<bool>(o, "polish").value_or(true);
  p.spellings = tolerantWords(o, "spellings");
  return p;
}

// ProfileSelection

Json ProfileSelection::toJson() const {
  // The case name is the single key: {"automatic": {}} or {"profile": {"_0": "mail"}}. fromJson()
  // relies on exactly one of the two being present.
  if (!id_) return Json{{"automatic", Json::object()}};
  return Json{{"profile", Json{{"_0", *id_}}}};
}

ProfileSelection ProfileSelection::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "selection");
  bool hasAutomatic = o.contains("automatic");
  bool hasProfile = o.contains("profile");
  // Equal flags mean both keys or neither, and either way the selection would be ambiguous. Other
  // keys are not looked at.
  if (hasAutomatic == hasProfile) throw mj::DecodeError("Invalid number of keys found, expected one.");
  if (hasAutomatic) {
    mj::asObject(o.at("automatic"), "automatic");
    return automatic();
  }
  const Json& p = mj::asObject(o.at("profile"), "profile");
  return profile(mj::requiredField<std::string>(p, "_0"));
}

// Dictation

Dictation::Dictation(Uuid id_, std::string text_, std::optional<std::string> original_,
                     std::optional<std::string> profileID_, Goal goal_, TimePoint createdAt_,
                     std::optional<std::string> sourceAppName_, double duration_, DictationOrigin origin_,
                     std::optional<Tone> tone_)
    : id(id_),
      text(std::move(text_)),
      original(original_ ? std::move(*original_) : text),
      profileID(std::move(profileID_)),
      goal(goal_),
      createdAt(createdAt_),
      sourceAppName(std::move(sourceAppName_)),
      duration(duration_),
      origin(origin_),
      tone(tone_) {}

Json Dictation::toJson() const {
  // JSON cannot express NaN or infinity, so the dictation is refused before an object is built.
  if (!std::isfinite(duration)) throw mj::EncodeError("non-finite duration");
  Json j = {{"id", id.str()},
            {"text", text},
            {"original", original},
            {"goal", std::string(rawValue(goal))},
            {"createdAt", kitjson::encodeDate(createdAt)},
            {"duration", duration},
            {"origin", std::string(rawValue(origin))}};
  if (profileID) j["profileID"] = *profileID;
  if (sourceAppName) j["sourceAppName"] = *sourceAppName;
  if (unpolished) j["unpolished"] = *unpolished;
  if (tone) j["tone"] = std::string(rawValue(*tone));
  if (copied) j["copied"] = *copied;
  if (language) j["language"] = *language;
  return j;
}

// Only the text is required; without it the element throws and the store sets it apart.
Dictation Dictation::fromJson(const Json& v, TimePoint now) {
  const Json& o = mj::asObject(v, "dictation");
  Dictation d;
  d.text = mj::requiredField<std::string>(o, "text");
  // A missing or unreadable id is replaced by a new random one on each decode, so it becomes
  // lasting only once the record is saved.
  d.id = tolerant<Uuid>(o, "id").value_or(Uuid::random());
  d.original = tolerant<std::string>(o, "original").value_or(d.text);
  d.profileID = tolerant<std::string>(o, "profileID");
  d.goal = tolerantCase(o, "goal", goalTable()).value_or(Goal::insert);
  // An undated dictation takes the load time passed in, so its age counts from that load until a
  // save fixes the date.
  d.createdAt = tolerant<TimePoint>(o, "createdAt").value_or(now);
  d.sourceAppName = tolerant<std::string>(o, "sourceAppName");
  d.duration = tolerant<double>(o, "duration").value_or(0);
  d.origin = tolerantCase(o, "origin", originTable()).value_or(DictationOrigin::app);
  d.unpolished = tolerant<bool>(o, "unpolished");
  d.tone = tolerantCase(o, "tone", toneTable());
  d.copied = tolerant<bool>(o, "copied");
  d.language = tolerant<std::string>(o, "language");
  return d;
}

}  // namespace quorvin

// Equal words must hash equally, so a field may be mixed in only if the equality of Word compares
// it too.
size_t std::hash<quorvin::Word>::operator()(const quorvin::Word& w) const noexcept {
  size_t h = std::hash<murvel::Uuid>()(w.id);
  // Each step folds in the hash so far, so the order of the fields matters and swapped values give
  // different results.
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>()(w.text));
  mix(std::hash<bool>()(w.fromContacts));
  // An absent value still mixes in a constant, a different one for each of the two optional
  // fields, so that absence in one is told apart from absence in the other.
  mix(w.heard ? std::hash<std::string>()(*w.heard) : 0x51);
  mix(w.addedAt ? std::hash<long long>()(w.addedAt->time_since_epoch().count()) : 0x52);
  return h;
}
