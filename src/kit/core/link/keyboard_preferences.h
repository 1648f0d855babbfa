// The keyboard's settings and marks in the app group's user defaults, and the rule
// that picks the profile the keyboard dictates with. Nothing is cached.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "kit/core/link/group_defaults.h"
#include "kit/core/store/quorvin_data.h"

namespace quorvin {

// The setters are const because they change the store and not this object, whose only member is
// the handle to it. For the optional settings, passing nullopt removes the key.
class KeyboardPreferences {
public:
  // These strings are the storage format: after a change of spelling, values saved before are no
  // longer found.
  static constexpr const char* profileKey = "keyboardProfileID";
  static constexpr const char* preparedBuildKey = "keyboardPreparedBuild";
  static constexpr const char* lastSeenKey = "keyboardLastSeen";
  // Has no setter of its own; reportAppearance writes it together with lastSeenKey.
  static constexpr const char* fullAccessKey = "keyboardHasFullAccess";
  static constexpr const char* sessionHandledKey = "keyboardSessionHandledAt";
  static constexpr const char* keyHapticsKey = "keyboardKeyHaptics";
  static constexpr const char* fellBackKey = "keyboardFellBackAt";
  // Holds one object for all profiles, such as {"work":"polite"}, and not one key per profile.
  static constexpr const char* tonesKey = "keyboardTones";
  static constexpr const char* outputLanguageKey = "keyboardOutputLanguageCode";

  // Without a store every read gives its default and every write does nothing.
  explicit KeyboardPreferences(std::optional<GroupDefaults> defaults) : defaults_(std::move(defaults)) {}

  std::optional<std::string> profileID() const;
  void setProfileID(const std::optional<std::string>& id) const;
  bool keyHaptics() const;
  void setKeyHaptics(bool on) const;
  std::optional<std::string> outputLanguageCode() const;
  void setOutputLanguageCode(const std::optional<std::string>& code) const;
  std::optional<std::string> preparedBuild() const;
  void setPreparedBuild(const std::optional<std::string>& build) const;
  std::optional<murvel::TimePoint> sessionHandledAt() const;
  void setSessionHandledAt(const std::optional<murvel::TimePoint>& at) const;
  std::optional<murvel::TimePoint> fellBackAt() const;
  void setFellBackAt(const std::optional<murvel::TimePoint>& at) const;
  bool hasFullAccess() const;
  bool hasAppeared() const;

  void reportAppearance(bool fullAccess, murvel::TimePoint at) const;
  std::optional<Tone> tone(const std::string& profileID) const;
  void setTone(const std::optional<Tone>& tone, const std::string& profileID) const;
  // Takes profile ids, not tones. Ids without a stored tone do no harm, and an empty set drops
  // every stored tone.
  void pruneTones(const std::set<std::string>& keeping) const;
  void forgetChoices() const;
  void forgetSessionMarks() const;

  // Static because it reads no stored preference, so it also works where there is no store.
  static Profile effectiveProfile(const std::optional<std::string>& chosen, const QuorvinData& data);
  Profile dictationProfile(const QuorvinData& data) const;

private:
  void setOrRemove(const char* key, const std::optional<GroupDefaults::Json>& value) const;
  std::optional<GroupDefaults> defaults_;
};

}  // namespace quorvin
