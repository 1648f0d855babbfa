/*
 * Reads and writes the keyboard's settings as keys in a shared store and works out from them which
 * profile a dictation uses. An absent key stands for a setting that is not set, so clearing one
 * removes its key. Tones differ: they share one JSON object keyed by profile id and are changed
 * through update. dictationProfile joins the parts: the stored profile id goes through
 * effectiveProfile, and the tone stored for the result is laid over it.
 */
#include "kit/core/link/keyboard_preferences.h"

namespace quorvin {

using Json = GroupDefaults::Json;

void KeyboardPreferences::setOrRemove(const char* key, const std::optional<Json>& value) const {
  if (!defaults_) return;
  if (value) defaults_->set(key, *value);
  else defaults_->remove(key);
}

std::optional<std::string> KeyboardPreferences::profileID() const {
  return defaults_ ? defaults_->string(profileKey) : std::nullopt;
}
void KeyboardPreferences::setProfileID(const std::optional<std::string>& id) const {
  setOrRemove(profileKey, id ? std::optional<Json>(*id) : std::nullopt);
}

bool KeyboardPreferences::keyHaptics() const {
  // Haptics count as on until false is stored; hasFullAccess has the opposite default.
  return defaults_ ? defaults_->boolean(keyHapticsKey).value_or(true) : true;
}
void KeyboardPreferences::setKeyHaptics(bool on) const { setOrRemove(keyHapticsKey, Json(on)); }

std::optional<std::string> KeyboardPreferences::outputLanguageCode() const {
  return defaults_ ? defaults_->string(outputLanguageKey) : std::nullopt;
}
void KeyboardPreferences::setOutputLanguageCode(const std::optional<std::string>& code) const {
  // An empty code counts as not set, so it removes the key instead of storing an empty string.
  setOrRemove(outputLanguageKey, code && !code->empty() ? std::optional<Json>(*code) : std::nullopt);
}

std::optional<std::string> KeyboardPreferences::preparedBuild() const {
  return defaults_ ? defaults_->string(preparedBuildKey) : std::nullopt;
}
void KeyboardPreferences::setPreparedBuild(const std::optional<std::string>& build) const {
  setOrRemove(preparedBuildKey, build ? std::optional<Json>(*build) : std::nullopt);
}

std::optional<murvel::TimePoint> KeyboardPreferences::sessionHandledAt() const {
  return defaults_ ? defaults_->date(sessionHandledKey) : std::nullopt;
}
void KeyboardPreferences::setSessionHandledAt(const std::optional<murvel::TimePoint>& at) const {
  setOrRemove(sessionHandledKey, at ? std::optional<Json>(murvel::secondsSince1970(*at)) : std::nullopt);
}

std::optional<murvel::TimePoint> KeyboardPreferences::fellBackAt() const {
  return defaults_ ? defaults_->date(fellBackKey) : std::nullopt;
}
void KeyboardPreferences::setFellBackAt(const std::optional<murvel::TimePoint>& at) const {
  setOrRemove(fellBackKey, at ? std::optional<Json>(murvel::secondsSince1970(*at)) : std::nullopt);
}

bool KeyboardPreferences::hasFullAccess() const {
  return defaults_ ? defaults_->boolean(fullAccessKey).value_or(false) : false;
}

bool KeyboardPreferences::hasAppeared() const {
  if (!defaults_) return false;
  // Any stored last-seen value is enough. Without one, a full access flag of true also proves an
  // appearance, since in this class only reportAppearance sets it; a flag of false proves nothing.
  if (defaults_->value(lastSeenKey)) return true;
  return defaults_->boolean(fullAccessKey).value_or(false);
}

void KeyboardPreferences::reportAppearance(bool fullAccess, murvel::TimePoint at) const {
  if (!defaults_) return;
  defaults_->set(fullAccessKey, fullAccess);
  defaults_->setDate(lastSeenKey, at);
}

std::optional<Tone> KeyboardPreferences::tone(const std::string& profileID) const {
  if (!defaults_) return std::nullopt;
  auto tones = defaults_->value(tonesKey);
  if (!tones || !tones->is_object()) return std::nullopt;
  auto it = tones->find(profileID);
  if (it == tones->end() || !it->is_string()) return std::nullopt;
  return toneFromRaw(it->get<std::string>());
}

void KeyboardPreferences::setTone(const std::optional<Tone>& tone, const std::string& profileID) const {
  if (!defaults_) return;
  defaults_->update(tonesKey, [&](std::optional<Json>& value) {
    // Anything but an object is replaced by an empty one. With {"a":"casual"}, setting polite for
    // "b" gives both entries; clearing "a" then leaves {"b":"polite"}.
    Json tones = value && value->is_object() ? *value : Json::object();
    if (tone) tones[profileID] = std::string(rawValue(*tone));
    else tones.erase(profileID);
    value = tones;
    return true;  // written back also when unchanged
  });
}

void KeyboardPreferences::pruneTones(const std::set<std::string>& keeping) const {
  if (!defaults_) return;
  defaults_->update(tonesKey, [&](std::optional<Json>& value) {
    if (!value || !value->is_object()) return false;
    Json kept = Json::object();
    bool dropped = false;
    for (auto it = value->begin(); it != value->end(); ++it) {
      if (keeping.count(it.key())) kept[it.key()] = it.value();
      else dropped = true;
    }
    // With tones for a, b and c, keeping {a, c} drops b and writes the rest; keeping {a, b, c, d}
    // drops nothing, so the store is not written.
    if (!dropped) return false;
    value = kept;
    return true;
  });
}

void KeyboardPreferences::forgetChoices() const {
  if (!defaults_) return;
  // Haptics, the appearance report and the session marks stay as they are.
  defaults_->remove(profileKey);
  defaults_->remove(tonesKey);
  defaults_->remove(outputLanguageKey);
}

void KeyboardPreferences::forgetSessionMarks() const {
  if (!defaults_) return;
  defaults_->remove(sessionHandledKey);
  defaults_->remove(fellBackKey);
}

Profile KeyboardPreferences::effectiveProfile(const std::optional<std::string>& chosen, const QuorvinData& data) {
  // The first match wins: the chosen id, the selection in the data, the data's "privat", the
  // starter of that id, the first starter. An id without a profile in the data falls through to
  // the next step.
  if (chosen)
    if (const Profile* p = data.profile(chosen)) return *p;
  if (const auto& id = data.settings.selection.profileID())
    if (const Profile* p = data.profile(id)) return *p;
  if (const Profile* p = data.profile(std::string("privat"))) return *p;
  for (const Profile& p : Profile::starters())
    if (p.id == "privat") return p;
  // Needs at least one starter, as front on an empty list is undefined.
  return Profile::starters().front();
}

Profile KeyboardPreferences::dictationProfile(const QuorvinData& data) const {
  Profile p = effectiveProfile(profileID(), data);
  // The tone is looked up by the profile actually found, not by the stored id: after a fallback to
  // "privat", the tone stored for "privat" applies. Only the returned copy changes, not data.
  if (auto t = tone(p.id)) p.tone = *t;
  return p;
}

}  // namespace quorvin
