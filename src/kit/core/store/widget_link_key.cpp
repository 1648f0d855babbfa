#include "kit/core/store/widget_link_key.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/text.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/store/store_files.h"

namespace quorvin {

namespace {

bool isHexDigit(UChar32 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a query component; nothing for a malformed escape.
std::optional<std::string> percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::string WidgetLinkKey::widgetKind() { return AppConfig::bundleID() + ".dictate"; }

WidgetLinkKey::WidgetLinkKey(std::optional<std::filesystem::path> directory) {
  if (directory) fileURL_ = *directory / fileName;
}

WidgetLinkKey WidgetLinkKey::live() { return WidgetLinkKey(AppConfig::appGroupContainer()); }

bool WidgetLinkKey::isWellFormed(std::string_view key) {
  if (key.size() != 64) return false;
  icu::UnicodeString u = murvel::text::toIcu(key);
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    if (!isHexDigit(c)) return false;
    i += U16_LENGTH(c);
  }
  return murvel::text::toUtf8(u) == key;  // invalid UTF-8 does not survive the round trip
}

std::string WidgetLinkKey::makeKey() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no secure random source");
    }
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  return key;
}

std::optional<std::string> WidgetLinkKey::read() const {
  if (!fileURL_) return std::nullopt;
  std::optional<std::string> bytes;
  try {
    bytes = murvel::readFile(*fileURL_, 4096);
  } catch (const murvel::FileError&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  icu::UnicodeString u = murvel::text::toIcu(*bytes);
  if (murvel::text::toUtf8(u) != *bytes) return std::nullopt;
  std::string key = murvel::text::trimmed(*bytes);
  if (!isWellFormed(key)) return std::nullopt;
  return key;
}

std::optional<std::string> WidgetLinkKey::readOrCreate() const {
  if (!fileURL_) return std::nullopt;
  if (auto key = read()) return key;
  std::string key;
  try {
    key = makeKey();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  try {
    storefiles::ensureFolder(fileURL_->parent_path());
  } catch (const murvel::FileError&) {
  }
  if (storefiles::createExclusively(*fileURL_, key)) {
    storefiles::excludeFromBackup(*fileURL_);
    return key;
  }
  // Another process was first, or the file holds something else: never replace it.
  return read();
}

std::string WidgetLinkKey::recordURL() const {
  if (auto key = readOrCreate()) return "murvel://record?" + std::string(queryName) + "=" + *key;
  return "murvel://record";
}

bool WidgetLinkKey::accepts(std::string_view url) const {
  auto key = read();
  if (!key) return false;
  size_t q = url.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = url.substr(q + 1);
  if (size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  std::optional<std::string> value;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    size_t eq = item.find('=');
    auto name = percentDecoded(item.substr(0, eq));
    if (name && *name == queryName) {
      if (eq == std::string_view::npos) return false;  // an item without a value
      value = percentDecoded(item.substr(eq + 1));
      break;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!value || value->size() != key->size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < key->size(); ++i) diff |= static_cast<unsigned char>((*value)[i] ^ (*key)[i]);
  return diff == 0;
}

}  // namespace quorvin
