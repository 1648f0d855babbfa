// The legal documents (privacy policy, imprint, terms of use) in German and English,
// filled with the publisher's legal values, and the licence notices of shipped works.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/foundation/app_config.h"

namespace quorvin {

class LegalTexts {
public:
  LegalTexts() = delete;
  using Values = std::map<AppConfig::LegalKey, std::string>;

  enum class Document { datenschutz, impressum, nutzungsbedingungen };
  static const std::vector<Document>& allDocuments();
  static std::string_view rawValue(Document d);  // "datenschutz", ...
  static std::string fileName(Document d, std::string_view language);  // "impressum.en.md"
  static const std::vector<std::string>& languages();                   // "de", "en"

  // "lizenzen" gives the licences; a document's raw value gives it in the language
  // of the "legal.language" text; anything else the empty text.
  static std::string load(std::string_view name);
  static std::string load(Document d, std::string_view language);
  // The unfilled document from "Legal/", else the top level; nothing when absent.
  static std::optional<std::string> raw(std::string_view fileName);
  static std::string fill(std::string_view text, const Values& values);
  static std::string omitSections(const std::vector<AppConfig::LegalKey>& keys, std::string_view text);
  static std::set<std::string> placeholders(std::string_view text);
  static std::string licenses();
};

}  // namespace quorvin
