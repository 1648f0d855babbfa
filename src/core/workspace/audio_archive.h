// The archive of dictation audio: one WAV file per history record ("<UUID>.wav", 16 kHz
// mono 16-bit PCM behind a 44-byte header) in $XDG_DATA_HOME/Murvel/AudioArchive, and its
// purge by retention.
//
// Only names of exactly the form "<UUID>.wav" (upper-case UUID, as saves write them) are
// ever loaded or deleted, so a stored name can never reach outside the folder; a linked
// archive folder or a linked file is never written, read or deleted through. No state,
// no lock; every call is a synchronous file operation on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_date.h"
#include "base/uuid.h"
#include "core/workspace/settings_enums.h"

namespace murvel {

// Archive failures that are not plain file-system errors (those arrive as FileError).
class AudioArchiveError : public std::runtime_error {
public:
  static constexpr int fileWriteUnknown = 512;     // empty or too long a recording
  static constexpr int fileReadCorruptFile = 259;  // shorter than the header
  static constexpr int fileReadInvalidFileName = 258;  // not a "<UUID>.wav" name

  AudioArchiveError(int code, const std::string& description) : std::runtime_error(description), code_(code) {}
  static constexpr std::string_view domain() { return "NSCocoaErrorDomain"; }
  int code() const { return code_; }

private:
  int code_;
};

class AudioArchiveStore {
public:
  static constexpr std::uint32_t sampleRate = 16000;
  static constexpr size_t headerBytes = 44;
  // The RIFF size field (36 + data bytes) must fit in 32 bits.
  static constexpr std::uint64_t maxSamples = 2147483625;

  // A given folder is used unchanged; without one, the default folder. Creates nothing.
  explicit AudioArchiveStore(std::optional<std::filesystem::path> directoryURL = std::nullopt);
  static std::filesystem::path defaultDirectory();
  const std::filesystem::path& directoryURL() const { return directory_; }

  // Writes "<UUID>.wav" atomically (creating the folder) and returns that name. Throws
  // AudioArchiveError for an empty or too long recording, FileError from the file system.
  std::string savePCM16kMono(std::span<const float> samples, const Uuid& id) const;
  // Throws AudioArchiveError for a refused name or a file shorter than the header,
  // FileError (ENOENT included) from the file system.
  std::vector<float> loadPCM16kMono(std::string_view fileName) const;
  // Removes that file when the name is of the archive's form; never reports an error.
  void delete_(const std::optional<std::string>& fileName) const noexcept;
  // Removes the whole folder; never reports an error.
  void purgeAll() const noexcept;
  // Removes WAV files whose date (modification, else creation, else now) is strictly
  // older than the policy allows; `never` empties the archive. The files named in `keep`
  // stay whatever the policy. Returns the number of expired files (0 for `never` without
  // `keep`, or when the folder cannot be listed). Never reports an error.
  std::int64_t purgeExpired(AudioRetentionPolicy policy, TimePoint now,
                            const std::set<std::string>& keep = {}) const noexcept;

  // True for "<UUID>.wav" with the UUID in its upper-case canonical form.
  static bool isArchiveFileName(std::string_view name);

  // The file format. Encoding clamps to ±32767 (x ≥ 1 and NaN give 32767); decoding
  // skips the header unchecked and ignores a trailing odd byte.
  static std::string encodeWAV16kMono(std::span<const float> samples);
  static std::vector<float> decodeWAV16kMono(std::string_view bytes);

private:
  std::filesystem::path directory_;
};

}  // namespace murvel
