// The kit's whole data record, the small boot record beside it, the migration of the
// main file's raw object and the store's errors.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/core/store/records.h"
#include "kit/core/store/settings.h"
#include "kit/core/store/snippets.h"

namespace quorvin {

struct QuorvinData {
  static constexpr std::int64_t currentSchemaVersion = 2;

  std::int64_t schemaVersion = currentSchemaVersion;
  std::vector<Dictation> dictations;
  std::vector<Profile> profiles = Profile::starters();
  std::vector<Word> words;
  Settings settings;
  std::vector<std::string> contactNames;
  std::vector<Snippet> snippets;
  std::optional<Dictation> lastUnsaved;  // in memory only

  QuorvinData() = default;
  // The substitute record of a boot record.
  explicit QuorvinData(const struct QuorvinBoot& boot);

  // Newest first by createdAt; equal dates keep their stored order.
  std::vector<Dictation> recent() const;
  const Profile* profile(const std::optional<std::string>& id) const;
  // Appends unless the text is blank; no check for an existing id.
  bool add(Dictation d);
  // With sevenDays, removes dictations created more than 604800 s before now.
  void applyRetention(TimePoint now);

  bool operator==(const QuorvinData&) const = default;
  kitjson::Json toJson() const;  // the seven stored keys, never lastUnsaved
  // Tolerant: only a value that is not an object fails; each key falls back on its own.
  static QuorvinData fromJson(const kitjson::Json& v, TimePoint now = std::chrono::system_clock::now());
};

struct QuorvinBoot {
  static constexpr std::int64_t currentSchemaVersion = 1;

  struct ProfileValues {
    std::string id;
    bool isStarter = false;
    Tone tone = Tone::original;
    bool polish = true;
    Goal goal = Goal::insert;
    bool operator==(const ProfileValues&) const = default;
  };

  std::int64_t schemaVersion = currentSchemaVersion;
  bool onboardingDone = false;
  std::int64_t onboardingStep = 0;
  std::string languageCode;
  ProfileSelection selection = ProfileSelection::automatic();
  ProfileSelection quickStartProfile = ProfileSelection::automatic();
  std::vector<ProfileValues> profiles;
  bool historyEnabled = true;
  HistoryRetention historyRetention = HistoryRetention::sevenDays;
  bool hapticsEnabled = true;
  std::optional<std::int64_t> revision;

  QuorvinBoot() = default;
  QuorvinBoot(const QuorvinData& data, std::optional<std::int64_t> revision);

  bool operator==(const QuorvinBoot&) const = default;
  kitjson::Json toJson() const;
  static QuorvinBoot fromJson(const kitjson::Json& v);  // strict
};

// The store's errors; they carry no message texts of their own.
class StoreError : public std::exception {
public:
  struct UnsupportedSchema {
    std::int64_t version;
    bool operator==(const UnsupportedSchema&) const = default;
  };
  struct NotReadable {
    bool operator==(const NotReadable&) const = default;
  };
  struct ReadOnly {
    bool operator==(const ReadOnly&) const = default;
  };
  struct NotLoaded {
    bool operator==(const NotLoaded&) const = default;
  };
  using Value = std::variant<UnsupportedSchema, NotReadable, ReadOnly, NotLoaded>;

  explicit StoreError(Value v) : value_(v) {}
  static StoreError unsupportedSchema(std::int64_t v) { return StoreError(UnsupportedSchema{v}); }
  static StoreError notReadable() { return StoreError(NotReadable{}); }
  static StoreError readOnly() { return StoreError(ReadOnly{}); }
  static StoreError notLoaded() { return StoreError(NotLoaded{}); }

  const Value& value() const { return value_; }
  bool operator==(const StoreError& o) const { return value_ == o.value_; }
  const char* what() const noexcept override;

private:
  Value value_;
};

class Migrator {
public:
  Migrator() = delete;
  using Step = void (*)(kitjson::Json& object);
  static const std::vector<Step>& steps();
  // Brings a raw main-file object to schema 2 in place, or throws
  // StoreError::unsupportedSchema for a newer one. A version below 1 is treated as 1.
  static void migrate(kitjson::Json& object);
};

}  // namespace quorvin
