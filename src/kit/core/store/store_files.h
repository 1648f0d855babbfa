// File helpers of the kit's store: owner-only folders and files, the backup-exclusion
// mark, modification dates, and a create that never replaces an existing file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_date.h"

namespace quorvin::storefiles {

namespace fs = std::filesystem;

// Files of the app group are the user's alone.
constexpr unsigned kFileMode = 0600;
constexpr unsigned kFolderMode = 0700;

// Marks a file or folder to be left out of backups (the freedesktop
// "user.xdg.robots.backup" attribute); a failure is ignored.
void excludeFromBackup(const fs::path& path);
// Creates the folder and its parents (mode 0700). Throws murvel::FileError.
void ensureFolder(const fs::path& folder);
// Atomic write with mode 0600. Throws murvel::FileError.
void writeAtomically(const fs::path& path, std::string_view data);
// Writes `data` under `path` only when no file exists there, atomically (a reader never
// sees a partial file). False when a file existed or the write failed.
bool createExclusively(const fs::path& path, std::string_view data);

std::optional<murvel::TimePoint> modificationDate(const fs::path& path);
bool present(const fs::path& path);
// Best-effort removal; true when nothing is left at the path.
bool removeFile(const fs::path& path);
// The names in a folder; an unlistable folder gives none.
std::vector<std::string> listNames(const fs::path& folder);

}  // namespace quorvin::storefiles
