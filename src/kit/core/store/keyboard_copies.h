// The keyboard's read-only copies in the store's history folder: the vocabulary
// (words, contact names, snippets) and the newest dictation. Readers never fail: a
// missing, outdated, malformed or newer copy reads as nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/store/quorvin_data.h"

namespace quorvin {

class QuorvinStore;

class KeyboardCopies {
public:
  KeyboardCopies() = delete;

  static constexpr const char* vocabularyName = "keyboard-vocabulary.json";
  static constexpr const char* lastName = "keyboard-last.json";
  static constexpr std::int64_t currentSchemaVersion = 1;

  struct Vocabulary {
    struct Shortcut {
      std::string trigger;
      std::string expansion;
      bool operator==(const Shortcut&) const = default;
    };
    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<std::string> words;
    std::vector<std::string> contactNames;
    std::vector<Shortcut> snippets;

    Vocabulary() = default;
    Vocabulary(std::vector<std::string> words, std::vector<std::string> contactNames, std::vector<Shortcut> snippets);
    explicit Vocabulary(const QuorvinData& data);
    bool operator==(const Vocabulary&) const = default;
    kitjson::Json toJson() const;
    static Vocabulary fromJson(const kitjson::Json& v);
  };

  struct Last {
    std::int64_t schemaVersion = currentSchemaVersion;
    std::string text;
    TimePoint createdAt{};

    Last() = default;
    Last(std::string text, TimePoint createdAt) : text(std::move(text)), createdAt(createdAt) {}
    bool operator==(const Last&) const = default;
    kitjson::Json toJson() const;
    static Last fromJson(const kitjson::Json& v);
  };

  static std::filesystem::path vocabularyURL(const QuorvinStore& store);
  static std::filesystem::path lastURL(const QuorvinStore& store);
  static std::optional<Vocabulary> readVocabulary(const QuorvinStore& store);
  static std::optional<Last> readLast(const QuorvinStore& store);
  static std::optional<TimePoint> modificationDate(const std::filesystem::path& url);

  // Rewrites both copies when either is missing or older than its sources.
  static void refreshIfNeeded(const QuorvinData& data, const QuorvinStore& store);
  static void write(const QuorvinData& data, const std::filesystem::path& folder);
  // Writes `json` (a copy's encoding) to `url`, or removes the file for nothing; a
  // failed write removes the old copy and notes it.
  static void writeOrRemove(const std::optional<kitjson::Json>& json, const std::filesystem::path& url,
                            const std::filesystem::path& folder);
  static bool isStale(TimePoint date, const std::vector<std::filesystem::path>& sources);
};

}  // namespace quorvin
