// Model-hub client on libcurl: takes a snapshot of a repository at a revision into the
// hub's shared cache (see hub_cache.h), restricted to file-name patterns, with up to
// eight files in parallel, fractional progress, resumable partial files and a check of
// every file's size and sha256 against the hub's listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/hub/hub_cache.h"
#include "runtime/hub/hub_error.h"

namespace murvel::hub {

struct HubConfig {
  std::string endpoint;              // empty: $HF_ENDPOINT, else https://huggingface.co
  std::filesystem::path cacheFolder;  // empty: defaultCacheFolder()
  std::optional<bool> offline;       // unset: $HF_HUB_OFFLINE ("1", "true", "yes", "on")
  int maxParallel = 8;
  long connectTimeoutSeconds = 20;
  long stallSeconds = 60;   // a transfer slower than 1 byte/s for this long is cut
  int attemptsPerFile = 3;  // a cut connection resumes where it stopped
  // A listing with more files than this is refused: a hostile server could otherwise
  // fill memory page after page.
  std::size_t maxListedFiles = 100000;
  // Free bytes of the file system holding `folder`; statvfs when unset.
  std::function<std::uint64_t(const std::filesystem::path& folder)> freeSpace;
};

// A file's size and sha256 (lower-case hex) as published apart from the hub; an empty
// sha256 holds the size alone (where only the size is known beforehand).
struct FilePin {
  std::uint64_t size = 0;
  std::string sha256;
};

struct SnapshotRequest {
  std::string repository;  // "owner/name"
  std::string revision = "main";
  // Shell-style patterns matched against the whole path ("*" also crosses "/");
  // empty: every file.
  std::vector<std::string> patterns;
  // Files whose listing must show exactly this size and sha256 (where given) before
  // anything of them is fetched (keyed by path in the repository).
  std::map<std::string, FilePin> pins;
};

// The sha256 of a file's content (lower-case hex); throws HubError(io) when it cannot be
// read and HubError(cancelled) when `stop` is requested.
std::string sha256OfFile(const std::filesystem::path& file, std::stop_token stop = {});

struct RepoFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;  // empty for files the hub keeps in git, not in large-file storage
  std::string gitOid;  // git blob id (sha1)
  std::string blob() const { return sha256.empty() ? gitOid : sha256; }
};

// Fraction of the snapshot's bytes present, 0 to 1, rising. Called on the client's
// threads; keep it short and hand the value over to where it is needed.
using ProgressCallback = std::function<void(double fraction)>;

class HubClient {
public:
  explicit HubClient(HubConfig config = {});

  const HubCache& cache() const { return cache_; }
  const std::string& endpoint() const { return endpoint_; }
  bool offline() const { return offline_; }

  // Blocking. Returns the snapshot folder (snapshots/<commit>), which then holds every
  // requested file. With the offline switch on, serves a complete cached snapshot or
  // throws HubError(offline). Throws HubError for every failure.
  std::filesystem::path snapshot(const SnapshotRequest& request, const ProgressCallback& progress = {},
                                 std::stop_token stop = {}) const;

  // The hub's listing of a revision: its commit and files (blocking, online).
  struct Listing {
    std::string commit;
    std::vector<RepoFile> files;
  };
  Listing listing(const std::string& repository, const std::string& revision, std::stop_token stop = {}) const;

  static bool matches(const std::vector<std::string>& patterns, const std::string& path);

private:
  HubConfig config_;
  std::string endpoint_;
  bool offline_;
  HubCache cache_;
};

}  // namespace murvel::hub
