/*
 * Copies well-formed characters and puts U+FFFD in place of each offending byte, moving on by one
 * byte so that a valid character right after it survives.
 */
#include "runtime/llm/valid_utf8.h"

#include <cstdint>

namespace murvel::llm {

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // E2 82 at the very end is dropped as an unfinished character, whereas E2 followed by a final
    // A becomes U+FFFD and A.
    if (i + len > s.size()) {
      bool prefixOk = true;
      for (std::size_t k = i + 1; k < s.size(); ++k) prefixOk &= (static_cast<unsigned char>(s[k]) >> 6) == 0x2;
      if (prefixOk) break;  // cut off at the end
    }
    bool ok = i + len <= s.size();
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    if (ok) {
      // The smallest code point allowed per length rejects overlong forms: C0 80 decodes to 0,
      // below 0x80.
      static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace murvel::llm
