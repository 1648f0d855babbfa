// Writing modes: how the language model rewrites a dictation, and for which applications
// the mode is chosen automatically. Applications are named by their identifier: on Linux
// the lower-case WM_CLASS class of their windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/workspace/hash_combine.h"

namespace murvel {

struct MurvelMode {
  std::string id;           // stable identifier
  std::string name;         // German display name
  std::string shortLabel;   // short upper-case label
  std::string icon;         // symbol name
  std::string description;  // one-line German description
  std::string instruction;  // English style instruction for the language model
  std::vector<std::string> appBundleIDs;  // applications that select this mode
  bool isBuiltIn = false;

  static constexpr std::string_view standardID = "mode.standard";
  static constexpr std::string_view casualID = "mode.casual";
  static constexpr std::string_view professionalID = "mode.professional";
  static constexpr std::string_view codeID = "mode.code";
  static constexpr std::string_view notesID = "mode.notes";

  // Always five, in this order: standard, casual, professional, code, notes. Callers take
  // modes by position (first = standard, third = professional, fifth = notes).
  static const std::vector<MurvelMode>& builtInModes();

  // The display name of a known application identifier; otherwise the last piece of the
  // identifier split at "." (empty pieces dropped), or the identifier itself when there is none.
  static std::string friendlyName(std::string_view bundleID);

  // Display names of appBundleIDs, in order, each name once.
  std::vector<std::string> friendlyAppNames() const;

  // Strict: all eight keys must be present with their types; other keys are ignored.
  static MurvelMode fromJson(const json::Json& obj);
  json::Json toJson() const;

  bool operator==(const MurvelMode&) const = default;
};

}  // namespace murvel

template <>
struct std::hash<murvel::MurvelMode> {
  size_t operator()(const murvel::MurvelMode& m) const noexcept {
    size_t seed = murvel::hashAll(m.id, m.name, m.shortLabel, m.icon, m.description, m.instruction, m.isBuiltIn);
    for (const auto& a : m.appBundleIDs) murvel::hashCombine(seed, std::hash<std::string>{}(a));
    return seed;
  }
};
