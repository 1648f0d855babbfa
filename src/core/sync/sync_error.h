// Failures of the sync file operations, with the German description the settings page
// shows. Codes follow the platform's file error numbers that the user-facing texts come from.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace murvel {

class SyncError : public std::runtime_error {
public:
  enum Code : int {
    readFailed = 256,         // the file could not be opened or read
    readNoPermission = 257,
    readCorrupt = 259,        // not JSON, or cut off
    readTooLarge = 263,       // over the 16 MB a sync file may have
    notAPacket = 4864,        // JSON, but not a sync packet
    writeFailed = 512,
    writeNoPermission = 513,
    writeOutOfSpace = 640,
  };

  // `fileName` is the name shown in the description; `systemError` the errno, if any.
  SyncError(Code code, std::string_view fileName, int systemError = 0);

  static constexpr std::string_view domain() { return "Murvel.Sync"; }
  Code code() const { return code_; }
  int systemError() const { return systemError_; }
  const char* description() const { return what(); }

  // The error for a failed read or write with `errno` value `error`.
  static SyncError forRead(int error, std::string_view fileName);
  static SyncError forWrite(int error, std::string_view fileName);

private:
  Code code_;
  int systemError_;
};

}  // namespace murvel
