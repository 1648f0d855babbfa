// The hub's shared on-disk cache, as other tools (llama.cpp among them) read and write it:
//   <root>/models--<owner>--<name>/refs/<revision>        commit hash of the revision
//   <root>/models--<owner>--<name>/blobs/<etag>           file contents (etag = sha256 for large files)
//   <root>/models--<owner>--<name>/snapshots/<commit>/<path>  relative links into blobs/
//   <root>/.locks/models--<owner>--<name>/<etag>.lock     lock files of running downloads
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvel::hub {

// $HF_HUB_CACHE, else $HF_HOME/hub, else ~/.cache/huggingface/hub.
std::filesystem::path defaultCacheFolder();

// "owner/name" with letters, digits, ".", "_" and "-" (neither part "." or "..").
bool isValidRepositoryId(std::string_view id);
// A branch, tag or commit name that can be stored as one file under refs/.
bool isValidRevision(std::string_view revision);
// A relative path inside a snapshot: no absolute path, no empty, "." or ".." component,
// no backslash or control character.
bool isSafeRelativePath(std::string_view path);
// Lower-case hexadecimal of 40 or 64 digits (git object id or sha256).
bool isBlobName(std::string_view name);

class HubCache {
public:
  explicit HubCache(std::filesystem::path root = defaultCacheFolder());

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path repositoryFolder(std::string_view repository) const;  // models--owner--name
  std::filesystem::path snapshotFolder(std::string_view repository, std::string_view commit) const;
  std::filesystem::path blobPath(std::string_view repository, std::string_view blob) const;
  std::filesystem::path lockPath(std::string_view repository, std::string_view blob) const;

  // The commit that refs/<revision> names; a revision that is itself a commit with a
  // snapshot folder resolves to itself. Throws HubError(unsafePath) when refs/ or
  // refs/<revision> is a link that could name any file.
  std::optional<std::string> resolveRevision(std::string_view repository, std::string_view revision) const;
  void writeRef(std::string_view repository, std::string_view revision, std::string_view commit) const;

  // Makes snapshots/<commit>/<path> a relative link to blobs/<blob>, replacing an old
  // link. Throws HubError(unsafePath) when the path, or a folder on the way, leads
  // outside the snapshot folder.
  std::filesystem::path linkSnapshotFile(std::string_view repository, std::string_view commit, std::string_view path,
                                         std::string_view blob) const;

  // `folder`, a folder below the cache root, once it and every folder on the way lie
  // inside the cache root with their links resolved (the root itself may be a link).
  // Missing folders are made when `create`; otherwise nullopt when one is missing.
  // Throws HubError(unsafePath) when one leads outside, HubError(io) when one cannot be made.
  std::optional<std::filesystem::path> containedFolder(const std::filesystem::path& folder, bool create) const;

  // Where snapshots/<commit>/<path> leads with its links resolved: a regular file inside
  // the repository's folder (normally one of its blobs). Nullopt when the entry is missing
  // or its link dangles; HubError(unsafePath) when it leads outside the repository's
  // folder or to something other than a file.
  std::optional<std::filesystem::path> resolvedSnapshotFile(std::string_view repository, std::string_view commit,
                                                            std::string_view path) const;
  // True when `resolved` (links resolved) is one of the repository's own blobs, the only
  // files of the cache that the client ever deletes.
  bool isOwnBlob(std::string_view repository, const std::filesystem::path& resolved) const;

  // Removes snapshots/<commit>/<path> and, when no other snapshot links to it, its
  // blob; then empty folders of that snapshot. The repository folder itself and
  // everything other tools put there stay. Returns true when something was removed.
  bool removeSnapshotFile(std::string_view repository, std::string_view commit, std::string_view path) const;

private:
  std::filesystem::path root_;
};

}  // namespace murvel::hub
