// The keyboard's inbox of finished dictations and learned corrections: one small
// JSON file per item in "<base>/keyboard-inbox/", appended by the keyboard and read
// and removed by the host application.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/core/link/keyboard_bridge.h"

namespace quorvin {

struct KeyboardInboxEntry {
  murvel::Uuid id;
  std::string text;
  std::string original;
  std::optional<std::string> profileID;
  double duration = 0;
  murvel::TimePoint createdAt{};
  // From another process: a bare file name at best. Join it to a folder only after
  // murvel::isPlainFileName holds.
  std::optional<std::string> audioFileName;
  std::optional<Tone> tone;

  bool operator==(const KeyboardInboxEntry&) const = default;
  KeyboardBridge::Json toJson() const;
  // Strict except for "tone", which reads as no tone when it is not a tone value.
  static KeyboardInboxEntry fromJson(const KeyboardBridge::Json& j);
};

struct KeyboardLearnedWord {
  murvel::Uuid id;
  std::string spoken;
  std::string written;
  murvel::TimePoint at{};

  bool operator==(const KeyboardLearnedWord&) const = default;
  KeyboardBridge::Json toJson() const;
  static KeyboardLearnedWord fromJson(const KeyboardBridge::Json& j);
};

class KeyboardInbox {
public:
  explicit KeyboardInbox(std::filesystem::path directory) : directory_(std::move(directory)) {}
  static KeyboardInbox shared();
  static const std::string& notification();  // bundle id + ".keyboard.inbox"

  std::filesystem::path folder() const { return directory_ / "keyboard-inbox"; }

  bool append(const KeyboardInboxEntry& entry) const;
  bool append(const KeyboardLearnedWord& word) const;
  std::vector<KeyboardInboxEntry> read() const;
  std::vector<KeyboardLearnedWord> readLearnedWords() const;
  void remove(const std::set<murvel::Uuid>& entryIDs) const;
  void removeLearnedWords(const std::set<murvel::Uuid>& ids) const;
  void clear() const;

private:
  bool writeItem(const KeyboardBridge::Json& value, const std::string& fileName) const;
  std::vector<std::filesystem::path> listed(const std::string& prefix) const;

  std::filesystem::path directory_;
};

}  // namespace quorvin
