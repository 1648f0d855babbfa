// The product's identity and fixed settings. The identity values come from the
// configuration file compiled into the kit (resources/kit/config.json).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/core/foundation/speech_pack_source.h"
#include "kit/core/foundation/task_locals.h"

namespace quorvin {

class AppConfig {
public:
  AppConfig() = delete;

  enum class LegalKey { firmenname, anschrift, vertretung, supportEmail, datenschutzEmail, register_, ustID };

  static std::string_view productName();         // "Murvel"
  static std::string_view fallbackFolderName();  // "Murvel"
  // The name override of the calling task, else productName.
  static std::string displayName();
  static std::optional<std::string> nameOverride();

  static const std::string& bundleID();
  static const std::string& logSubsystem();          // bundleID
  static const std::string& keyboardLogSubsystem();  // bundleID + ".keyboard"
  static const std::string& controlKind();           // bundleID + ".control"
  static std::string_view urlScheme();               // "murvel"
  // "group." + bundleID: the group whose container the kit's processes share.
  static const std::string& appGroupID();

  // From the main program's information entries (setMainBundleInfo), read at each access.
  static std::string version();  // "CFBundleShortVersionString" when it is text, else "1.0"
  static std::string build();    // "CFBundleVersion" when it is text, else "1"
  static void setMainBundleInfo(nlohmann::json info);

  static const std::map<LegalKey, std::string>& legalValues();
  static std::optional<std::string> supportEmail();
  static std::optional<std::string> privacyEmail();
  static const SpeechPackSource& speechPackSource();  // SpeechPackSource::appleHosted()

  // "murvel://" + path, unescaped; callers pass fixed URL-safe paths.
  static std::string link(std::string_view path);
  // The trimmed value of `key`, or nothing when it is absent or empty after trimming.
  static std::optional<std::string> email(LegalKey key, const std::map<LegalKey, std::string>& values);

  static std::string_view rawValue(LegalKey key);                     // "FIRMENNAME", ...
  static std::optional<LegalKey> legalKey(std::string_view raw);      // exact, case-sensitive
  static const std::vector<LegalKey>& allLegalKeys();                 // declaration order
  static const std::vector<LegalKey>& optionalLegalKeys();            // {ustID}

  // Release problems of the legal values and documents, as German lines for the
  // developers; empty when all is ready. `texts` supplies a document's unfilled text by
  // its file name instead of the compiled-in one.
  static std::vector<std::string> launchProblems(
      const std::map<LegalKey, std::string>& values,
      const std::function<std::optional<std::string>(const std::string&)>& texts = nullptr);

  // $XDG_DATA_HOME: the user's Application Support counterpart.
  static std::filesystem::path applicationSupport();
  // $XDG_DATA_HOME/<appGroupID>/, also before it exists; nothing when something other
  // than a folder is in its place or it could not be made (the nearest existing folder on
  // the way is not writable). A lookup: it creates and changes nothing.
  static std::optional<std::filesystem::path> appGroupContainer();
  // For writers: makes `folder` and its parents (new ones with `mode`). When the folder is
  // the app-group container or the product's data folder ("Murvel" under
  // applicationSupport()) or lies in one, that one is made first with mode 0700 and an
  // existing one is made the user's alone. Throws murvel::FileError.
  static void ensureFolder(const std::filesystem::path& folder, unsigned mode = 0700);

  // Binds the name override for the lifetime of the object (see TaskLocals).
  class NameOverride {
  public:
    explicit NameOverride(std::string name);

  private:
    TaskLocals::Scope scope_;
  };
};

}  // namespace quorvin
