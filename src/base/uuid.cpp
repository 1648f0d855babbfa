#include "base/uuid.h"

#include <sys/random.h>

#include <random>
#include <stdexcept>

namespace murvel {

Uuid Uuid::random() {
  Uuid u;
  size_t got = 0;
  while (got < u.bytes_.size()) {
    ssize_t n = getrandom(u.bytes_.data() + got, u.bytes_.size() - got, 0);
    if (n <= 0) throw std::runtime_error("no randomness for a UUID");
    got += static_cast<size_t>(n);
  }
  u.bytes_[6] = (u.bytes_[6] & 0x0F) | 0x40;
  u.bytes_[8] = (u.bytes_[8] & 0x3F) | 0x80;
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view s) {
  if (s.size() != 36) return std::nullopt;
  Uuid u;
  size_t b = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = hex(s[i]), lo = hex(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes_[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return u;
}

std::string Uuid::str() const {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes_[i] >> 4]);
    out.push_back(digits[bytes_[i] & 0xF]);
  }
  return out;
}

bool Uuid::isNil() const {
  for (auto b : bytes_)
    if (b) return false;
  return true;
}

}  // namespace murvel
