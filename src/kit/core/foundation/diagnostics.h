// The kit's technical notes: each goes to the system log (subsystem
// AppConfig::logSubsystem(), category "diagnostics", info level) and into a ring of
// the last 80 lines that a diagnostics screen can read. Notes are short German lines
// that begin with their area ("Speicher: ..."); they never carry dictated text or user
// data, and name a failure only by Diagnostics::errorType.
// What each log channel of the process is for: core/log.h.
#pragma once

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

class Diagnostics {
public:
  Diagnostics() = delete;

  static constexpr size_t ringCapacity = 80;

  // Log and ring; cannot fail. A ring line is "HH:MM:SS message" (UTC time of day).
  static void note(std::string_view message);
  // Log only.
  static void noteShared(std::string_view message);
  // The last min(limit, count) ring lines, oldest first.
  static std::vector<std::string> recentEvents(size_t limit);

  // The qualified name of the error's dynamic type ("quorvin::StoreError").
  static std::string errorType(const std::exception& error);
  static std::string errorType(const std::exception_ptr& error);

  // Guards the two locations below; the accessors take it themselves. A caller that
  // must hold it across more work (the keyboard link's clean-up) takes it and uses the
  // *Locked forms.
  static std::mutex& urlLock();
  // The kit's diagnostics file: $XDG_CACHE_HOME/diagnostics.log by default. Never written here.
  static std::filesystem::path fileURL();
  static void setFileURL(std::filesystem::path url);
  // The log shared with the keyboard: <app-group container>/keyboard.log, or nothing
  // without a container. Never written here.
  static std::optional<std::filesystem::path> sharedLogURL();
  static void setSharedLogURL(std::optional<std::filesystem::path> url);
  static std::filesystem::path fileURLLocked(const std::unique_lock<std::mutex>& held);
  static std::optional<std::filesystem::path> sharedLogURLLocked(const std::unique_lock<std::mutex>& held);

  // "HH:MM:SS" of the current time of day in UTC.
  static std::string timeStamp();
};

}  // namespace quorvin
