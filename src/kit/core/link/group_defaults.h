// The app group's user defaults: one JSON object in a file of the group container,
// shared by the processes of the group. Every read goes to the file; every change is a
// locked read, change and atomic write, so changes of two processes do not overwrite
// each other. Texts are JSON strings, Booleans JSON booleans, dates numbers of
// seconds since 1970, dictionaries JSON objects.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/iso_date.h"

namespace quorvin {

class GroupDefaults {
public:
  using Json = nlohmann::json;

  explicit GroupDefaults(std::filesystem::path file) : file_(std::move(file)) {}
  // "<container>/Preferences/<app-group id>.json"; none without a container.
  static std::optional<GroupDefaults> shared();

  const std::filesystem::path& file() const { return file_; }

  // The stored value, or none when the key is absent or the file cannot be read.
  std::optional<Json> value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<murvel::TimePoint> date(const std::string& key) const;

  void set(const std::string& key, Json value) const;
  void setDate(const std::string& key, murvel::TimePoint at) const;
  void remove(const std::string& key) const;
  // Changes one value under the file lock: `change` gets the current value (or none)
  // and returns the new one (none removes the key) and whether to write at all.
  void update(const std::string& key,
              const std::function<bool(std::optional<Json>& value)>& change) const;

private:
  std::optional<Json> readAll() const;
  // Renames an unreadable file aside without replacing anything; false when it stays.
  bool setAside() const;
  std::filesystem::path file_;
};

}  // namespace quorvin
