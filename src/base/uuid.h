// Random (version 4) UUIDs in their canonical upper-case text form.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvel {

class Uuid {
public:
  Uuid() = default;  // the nil UUID
  static Uuid random();
  // Accepts 8-4-4-4-12 hexadecimal digits in either case; anything else gives nullopt.
  static std::optional<Uuid> parse(std::string_view text);

  std::string str() const;  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
  bool isNil() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  auto operator<=>(const Uuid&) const = default;

private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace murvel

template <>
struct std::hash<murvel::Uuid> {
  size_t operator()(const murvel::Uuid& u) const noexcept {
    size_t h = 0;
    for (auto b : u.bytes()) h = h * 131 + b;
    return h;
  }
};
