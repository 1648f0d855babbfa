// The per-installation key that the dictation widget's link "murvel://record?k=<key>"
// carries, kept in "widget-link-key" at the root of the app group's container. The key
// is a secret: the file is owner-only, created atomically, and the key is never logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

class WidgetLinkKey {
public:
  static constexpr const char* fileName = "widget-link-key";
  static constexpr const char* queryName = "k";
  static std::string widgetKind();  // the product identifier + ".dictate"

  explicit WidgetLinkKey(std::optional<std::filesystem::path> directory);
  static WidgetLinkKey live();  // in the app group's container, when there is one

  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

  std::optional<std::string> read() const;
  // The stored key, made first when there is none; never replaces an existing file.
  std::optional<std::string> readOrCreate() const;
  std::string recordURL() const;
  // Whether the link's first "k" query item equals the stored key (constant-time).
  bool accepts(std::string_view url) const;

  // 64 UTF-8 bytes, every character a hexadecimal digit (full-width ones included).
  static bool isWellFormed(std::string_view key);
  // 32 bytes of the system's secure random source as 64 lower-case hex digits.
  static std::string makeKey();

private:
  std::optional<std::filesystem::path> fileURL_;
};

}  // namespace quorvin
