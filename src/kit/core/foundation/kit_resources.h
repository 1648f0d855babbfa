// Files of resources/kit, compiled into the library.
#pragma once

#include <optional>
#include <string_view>

namespace quorvin {

// The bytes of a kit resource by its path relative to resources/kit ("config.json",
// "de.lproj/strings.json", "Legal/impressum.de.md"); nothing when there is none.
std::optional<std::string_view> kitResource(std::string_view relativePath);

}  // namespace quorvin
