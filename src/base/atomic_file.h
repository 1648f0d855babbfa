// Whole-file reads and atomic writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace murvel {

class FileError : public std::runtime_error {
public:
  FileError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  int error() const { return error_; }  // errno of the failed call

private:
  int error_;
};

// Writes through a temporary file in the same folder, fsyncs it, renames it over
// `path` and fsyncs the folder: readers see the old or the new content, never a mix.
// `mode` applies to a newly made file. Throws FileError; the old file stays intact.
void writeFileAtomically(const std::filesystem::path& path, std::string_view data, unsigned mode = 0644);

// Removes the temporary files that writeFileAtomically leaves in `folder` when a process
// dies mid-save (".<name>.tmp-XXXXXXXX", regular files of this user), once they are older
// than `minimumAge`. A save takes milliseconds, so a file that old is never a save still in
// flight, also not one of another process sharing the folder. Never follows links, never
// throws; returns how many files were removed.
int removeStaleTemporaryFiles(const std::filesystem::path& folder,
                              std::chrono::seconds minimumAge = std::chrono::hours(1));
// The same for the temporary files of `file` alone, in its folder: for a folder that holds
// other programs' files too.
int removeStaleTemporaryFilesOf(const std::filesystem::path& file,
                                std::chrono::seconds minimumAge = std::chrono::hours(1));

// The whole file; nullopt when it does not exist. Other failures throw FileError.
// `maxBytes` guards against reading a huge file into memory. Without `followLink`, a
// link in the last place of the path is refused (FileError ELOOP), never read through.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::uintmax_t maxBytes = 512u * 1024u * 1024u, bool followLink = true);

// True when `candidate` (after resolving "." and "..", without following links) lies
// inside `folder`. Use before touching a path built from stored or outside data.
bool isInside(const std::filesystem::path& folder, const std::filesystem::path& candidate);

// A single file name: no separator, not empty, not "." or "..".
bool isPlainFileName(std::string_view name);

}  // namespace murvel
