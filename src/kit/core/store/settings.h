// The companion user's settings, the set-up checklist and the speech languages.
// Decoding is tolerant: a member that is missing, null or of the wrong type takes its
// fallback; only a settings value that is not an object fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/core/store/records.h"

namespace quorvin {

enum class HistoryRetention { sevenDays, forever };
std::string_view rawValue(HistoryRetention r);
std::optional<HistoryRetention> retentionFromRaw(std::string_view raw);

struct NotificationPrefs {
  bool speechPackReady = true;
  bool weeklyReview = false;

  bool operator==(const NotificationPrefs&) const = default;
  kitjson::Json toJson() const;
  static NotificationPrefs fromJson(const kitjson::Json& v);  // DecodeError when not an object
};

struct KeyboardSettingsVisit {
  enum class Origin { onboarding, start, quickStart };
  static constexpr double lifetime = 1800;  // seconds

  Origin origin = Origin::start;
  TimePoint at{};

  // 0 <= now - at < 1800 s.
  bool isFresh(TimePoint now) const;
  bool operator==(const KeyboardSettingsVisit&) const = default;
  kitjson::Json toJson() const;
  static KeyboardSettingsVisit fromJson(const kitjson::Json& v);  // strict
};

struct SetupProgress {
  static constexpr int total = 3;

  bool triedDictation = false;
  bool keyboardEnabled = false;
  bool actionButtonSet = false;
  bool backTapSet = false;
  bool controlCenterSet = false;
  ProfileSelection quickStartProfile = ProfileSelection::automatic();
  std::optional<KeyboardSettingsVisit> keyboardSettingsVisit;

  int completedCount() const;
  bool operator==(const SetupProgress&) const = default;
  kitjson::Json toJson() const;
  static SetupProgress fromJson(const kitjson::Json& v);  // DecodeError when not an object
};

struct Settings {
  bool hapticsEnabled = true;
  std::string languageCode = "de-DE";
  ProfileSelection selection = ProfileSelection::automatic();
  HistoryRetention historyRetention = HistoryRetention::sevenDays;
  std::int64_t successfulInserts = 0;
  SetupProgress setup;
  NotificationPrefs notifications;
  bool sendDeviceInfo = false;
  bool onboardingDone = false;
  std::int64_t onboardingStep = 0;
  bool speechPackRequested = false;
  bool historyEnabled = true;
  bool learnFromContacts = false;
  std::optional<std::string> remindersListID;
  bool filingPrimed = false;
  bool historyRetentionChosen = false;
  bool usageStatsEnabled = true;

  bool operator==(const Settings&) const = default;
  kitjson::Json toJson() const;
  static Settings fromJson(const kitjson::Json& v);  // DecodeError when not an object
};

struct SpeechLanguage {
  std::string code;
  std::string name;

  bool operator==(const SpeechLanguage&) const = default;
  static const std::vector<SpeechLanguage>& main();
  static const std::vector<SpeechLanguage>& others();
  static const std::vector<SpeechLanguage>& all();
  // Exact code match.
  static std::optional<SpeechLanguage> named(std::string_view code);
};

}  // namespace quorvin
