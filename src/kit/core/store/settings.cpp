/*
 * Converts the user's settings, with the nested set-up checklist, notification choices and
 * keyboard settings visit, to and from JSON, and serves the lists of speech languages. Writing
 * goes from the outer value inwards, each part giving its own object to be placed under a key.
 * Reading takes the same path but catches decoding failures at the nested values through
 * tolerantWith, so a damaged inner value costs only itself. The raw strings of the enums come from
 * case tables that both directions share. The language lists are built once, on first use, and
 * handed out by reference.
 */
#include "kit/core/store/settings.h"

#include <chrono>

namespace quorvin {

namespace mj = murvel::json;
using kitjson::Json;
using kitjson::tolerant;

namespace {

// These strings are what gets stored. Renaming one makes settings written earlier fall back to
// sevenDays when they are read.
const mj::CaseTable<HistoryRetention>& retentionTable() {
  static const mj::CaseTable<HistoryRetention> t = {{HistoryRetention::sevenDays, "sevenDays"},
                                                   {HistoryRetention::forever, "forever"}};
  return t;
}

// Stored strings as well. A visit whose origin no longer matches one of them fails to decode and
// is dropped by SetupProgress::fromJson.
const mj::CaseTable<KeyboardSettingsVisit::Origin>& visitTable() {
  using O = KeyboardSettingsVisit::Origin;
  static const mj::CaseTable<O> t = {{O::onboarding, "onboarding"}, {O::start, "start"}, {O::quickStart, "quickStart"}};
  return t;
}

// A nested value read with its own decoder; any failure gives nothing.
template <class T, class F>
std::optional<T> tolerantWith(const Json& obj, std::string_view key, F&& decode) {
  const Json* v = mj::find(obj, key);
  if (!v) return std::nullopt;
  // Only a DecodeError counts as a bad value. Other exceptions, such as a failed allocation, pass
  // on to the caller.
  try {
    return decode(*v);
  } catch (const mj::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string_view rawValue(HistoryRetention r) { return mj::rawOfCase(retentionTable(), r); }
std::optional<HistoryRetention> retentionFromRaw(std::string_view raw) { return mj::caseFromRaw(retentionTable(), raw); }

Json NotificationPrefs::toJson() const { return {{"speechPackReady", speechPackReady}, {"weeklyReview", weeklyReview}}; }

NotificationPrefs NotificationPrefs::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "notifications");
  NotificationPrefs p;
  // The fallbacks repeat the member defaults in the header, so a default changed there has to be
  // changed here too.
  p.speechPackReady = tolerant<bool>(o, "speechPackReady").value_or(true);
  p.weeklyReview = tolerant<bool>(o, "weeklyReview").value_or(false);
  return p;
}

bool KeyboardSettingsVisit::isFresh(TimePoint now) const {
  // The lower bound rejects a visit dated after now, as happens when the clock is set back. A
  // visit at 12:00:00 is fresh at 12:29:59 and no longer fresh at 12:30:00.
  double d = std::chrono::duration<double>(now - at).count();
  return d >= 0 && d < lifetime;
}

Json KeyboardSettingsVisit::toJson() const {
  return {{"origin", std::string(mj::rawOfCase(visitTable(), origin))}, {"at", kitjson::encodeDate(at)}};
}

KeyboardSettingsVisit KeyboardSettingsVisit::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "keyboardSettingsVisit");
  KeyboardSettingsVisit visit;
  // Neither field has a fallback: a visit without its time could not be judged by isFresh, so the
  // whole value fails and the caller decides what to do.
  visit.origin = mj::decodeCase(visitTable(), mj::requiredValue(o, "origin"), "origin");
  visit.at = mj::requiredField<TimePoint>(o, "at");
  return visit;
}

int SetupProgress::completedCount() const {
  // Only three flags count, in line with total. With triedDictation and backTapSet set the result
  // is 1, because backTapSet and controlCenterSet are stored but not counted.
  return (triedDictation ? 1 : 0) + (keyboardEnabled ? 1 : 0) + (actionButtonSet ? 1 : 0);
}

Json SetupProgress::toJson() const {
  Json j = {{"triedDictation", triedDictation},   {"keyboardEnabled", keyboardEnabled},
            {"actionButtonSet", actionButtonSet}, {"backTapSet", backTapSet},
            {"controlCenterSet", controlCenterSet}, {"quickStartProfile", quickStartProfile.toJson()}};
  // Without a visit the key is left out rather than written as null, and reading the missing key
  // gives nothing again.
  if (keyboardSettingsVisit) j["keyboardSettingsVisit"] = keyboardSettingsVisit->toJson();
  return j;
}

SetupProgress SetupProgress::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "setup");
  SetupProgress s;
  s.triedDictation = tolerant<bool>(o, "triedDictation").value_or(false);
  s.keyboardEnabled = tolerant<bool>(o, "keyboardEnabled").value_or(false);
  s.actionButtonSet = tolerant<bool>(o, "actionButtonSet").value_or(false);
  s.backTapSet = tolerant<bool>(o, "backTapSet").value_or(false);
  s.controlCenterSet = tolerant<bool>(o, "controlCenterSet").value_or(false);
  s.quickStartProfile = tolerantWith<ProfileSelection>(o, "quickStartProfile", ProfileSelection::fromJson)
                            .value_or(ProfileSelection::automatic());
  // No value_or here: a visit that is missing or fails to decode leaves the optional empty.
  s.keyboardSettingsVisit = tolerantWith<KeyboardSettingsVisit>(o, "keyboardSettingsVisit", KeyboardSettingsVisit::fromJson);
  return s;
}

Json Settings::toJson() const {
  Json j = {{"hapticsEnabled", hapticsEnabled},
            {"languageCode", languageCode},
            {"selection", selection.toJson()},
            {"historyRetention", std::string(rawValue(historyRetention))},
            {"successfulInserts", successfulInserts},
            {"setup", setup.toJson()},
            {"notifications", notifications.toJson()},
            {"sendDeviceInfo", sendDeviceInfo},
            {"onboardingDone", onboardingDone},
            {"onboardingStep", onboardingStep},
            {"speechPackRequested", speechPackRequested},
            {"historyEnabled", historyEnabled},
            {"learnFromContacts", learnFromContacts},
            {"filingPrimed", filingPrimed},
            {"historyRetentionChosen", historyRetentionChosen},
            {"usageStatsEnabled", usageStatsEnabled}};
  if (remindersListID) j["remindersListID"] = *remindersListID;
  return j;
}

Settings Settings::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "settings");
  Settings s;
  s.hapticsEnabled = tolerant<bool>(o, "hapticsEnabled").value_or(true);
  s.languageCode = tolerant<std::string>(o, "languageCode").value_or("de-DE");
  s.selection = tolerantWith<ProfileSelection>(o, "selection", ProfileSelection::fromJson).value_or(ProfileSelection::automatic());
  // The raw string goes through decodeCase, so that its DecodeError ends in tolerantWith and the
  // retention becomes sevenDays.
  s.historyRetention = tolerantWith<HistoryRetention>(o, "historyRetention", [](const Json& j) {
                         return mj::decodeCase(retentionTable(), j, "historyRetention");
                       }).value_or(HistoryRetention::sevenDays);
  s.successfulInserts = tolerant<std::int64_t>(o, "successfulInserts").value_or(0);
  // The default checklist is used only when the whole value is missing or not an object. Inside an
  // object, SetupProgress::fromJson replaces single bad members and keeps the good ones.
  s.setup = tolerantWith<SetupProgress>(o, "setup", SetupProgress::fromJson).value_or(SetupProgress{});
  s.notifications = tolerantWith<NotificationPrefs>(o, "notifications", NotificationPrefs::fromJson).value_or(NotificationPrefs{});
  s.sendDeviceInfo = tolerant<bool>(o, "sendDeviceInfo").value_or(false);
  // An object without this key counts as onboarded, while a Settings built in memory starts with
  // false. An unfinished onboarding therefore survives a reload only because toJson writes the key
  // even when it is false.
  s.onboardingDone = tolerant<bool>(o, "onboardingDone").value_or(true);
  s.onboardingStep = tolerant<std::int64_t>(o, "onboardingStep").value_or(0);
  s.speechPackRequested = tolerant<bool>(o, "speechPackRequested").value_or(false);
  s.historyEnabled = tolerant<bool>(o, "historyEnabled").value_or(true);
  s.learnFromContacts = tolerant<bool>(o, "learnFromContacts").value_or(false);
  s.remindersListID = tolerant<std::string>(o, "remindersListID");
  s.filingPrimed = tolerant<bool>(o, "filingPrimed").value_or(false);
  // This fallback needs historyRetention, so that member must be decoded first. Without the key, a
  // retention of sevenDays, stored or itself a fallback, gives true, and a stored "forever" gives
  // false.
  s.historyRetentionChosen =
      tolerant<bool>(o, "historyRetentionChosen").value_or(s.historyRetention == HistoryRetention::sevenDays);
  s.usageStatsEnabled = tolerant<bool>(o, "usageStatsEnabled").value_or(true);
  return s;
}

const std::vector<SpeechLanguage>& SpeechLanguage::main() {
  static const std::vector<SpeechLanguage> list = {
      {"de-DE", "Deutsch"}, {"en-US", "English"}, {"pl-PL", "Polski"}, {"fr-FR", "Français"}};
  return list;
}

const std::vector<SpeechLanguage>& SpeechLanguage::others() {
  static const std::vector<SpeechLanguage> list = {
      {"bg-BG", "Български"}, {"cs-CZ", "Čeština"},    {"da-DK", "Dansk"},      {"el-GR", "Ελληνικά"},
      {"es-ES", "Español"},   {"et-EE", "Eesti"},      {"fi-FI", "Suomi"},      {"hr-HR", "Hrvatski"},
      {"hu-HU", "Magyar"},    {"it-IT", "Italiano"},   {"lt-LT", "Lietuvių"},   {"lv-LV", "Latviešu"},
      {"mt-MT", "Malti"},     {"nl-NL", "Nederlands"}, {"pt-PT", "Português"},  {"ro-RO", "Română"},
      {"ru-RU", "Русский"},   {"sk-SK", "Slovenčina"}, {"sl-SI", "Slovenščina"}, {"sv-SE", "Svenska"},
      {"uk-UA", "Українська"},
  };
  return list;
}

const std::vector<SpeechLanguage>& SpeechLanguage::all() {
  // Copies main() and appends others(), so the main languages come first, in their own order. A
  // code entered in both lists would appear twice here, and named() would find the entry from
  // main().
  static const std::vector<SpeechLanguage> list = [] {
    std::vector<SpeechLanguage> out = main();
    out.insert(out.end(), others().begin(), others().end());
    return out;
  }();
  return list;
}

// The comparison is case-sensitive and has no fallback by language: "de-DE" is found, "de" and
// "de-de" are not. The result is a copy of the list entry.
std::optional<SpeechLanguage> SpeechLanguage::named(std::string_view code) {
  for (const SpeechLanguage& l : all())
    if (l.code == code) return l;
  return std::nullopt;
}

}  // namespace quorvin
