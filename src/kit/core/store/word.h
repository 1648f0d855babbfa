// A personal-dictionary word: how the user writes it and, optionally, how a
// recogniser hears it.
#pragma once

#if __has_include("kit/core/store/records.h")
// The kit's records define the word together with the other records.
#include "kit/core/store/records.h"
#else

#include <optional>
#include <string>

#include "base/iso_date.h"
#include "base/json.h"
#include "base/uuid.h"

namespace quorvin {

struct Word {
  murvel::Uuid id;
  std::string text;
  bool fromContacts = false;
  std::optional<std::string> heard;
  std::optional<murvel::TimePoint> addedAt;

  bool operator==(const Word&) const = default;

  // Every field but the unset optional ones; dates in ISO 8601 whole seconds UTC.
  murvel::json::Json toJson() const;
  // Strict: "id", "text" and "fromContacts" are required; a value of the wrong type
  // fails (murvel::json::DecodeError).
  static Word fromJson(const murvel::json::Json& j);
};

}  // namespace quorvin

#endif
