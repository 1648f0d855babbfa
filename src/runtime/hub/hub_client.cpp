#include "runtime/hub/hub_client.h"

#include <fnmatch.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "base/json.h"
#include "runtime/hub/hub_blob_fetch.h"
#include "runtime/hub/hub_http.h"

namespace murvel::hub {

namespace fs = std::filesystem;
using Kind = HubError::Kind;

namespace {

bool truthy(const char* v) {
  if (v == nullptr) return false;
  std::string s(v);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s == "1" || s == "true" || s == "yes" || s == "on";
}

std::uint64_t statvfsFree(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// A size from the hub's listing; a negative one would wrap into a huge file.
std::uint64_t listedSize(const json::Json& v, std::string_view what) {
  std::int64_t n = json::asInt(v, what);
  if (n < 0) throw std::out_of_range("negative size");
  return static_cast<std::uint64_t>(n);
}

}  // namespace

HubClient::HubClient(HubConfig config) : config_(std::move(config)) {
  endpoint_ = config_.endpoint;
  if (endpoint_.empty()) {
    const char* env = std::getenv("HF_ENDPOINT");
    endpoint_ = env && *env ? env : "https://huggingface.co";
  }
  while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
  offline_ = config_.offline.value_or(truthy(std::getenv("HF_HUB_OFFLINE")));
  cache_ = HubCache(config_.cacheFolder.empty() ? defaultCacheFolder() : config_.cacheFolder);
  if (!config_.freeSpace) config_.freeSpace = &statvfsFree;
  config_.maxParallel = std::clamp(config_.maxParallel, 1, 8);
  config_.attemptsPerFile = std::max(1, config_.attemptsPerFile);
}

bool HubClient::matches(const std::vector<std::string>& patterns, const std::string& path) {
  if (patterns.empty()) return true;
  for (const auto& p : patterns)
    if (::fnmatch(p.c_str(), path.c_str(), 0) == 0) return true;
  return false;
}

HubClient::Listing HubClient::listing(const std::string& repository, const std::string& revision,
                                      std::stop_token stop) const {
  http::Options o{config_.connectTimeoutSeconds, config_.stallSeconds, endpoint_.rfind("https:", 0) == 0};
  Listing out;
  std::string what = "das Modell " + repository;
  auto rev = http::get(endpoint_ + "/api/models/" + repository + "/revision/" + http::escapePath(revision), o, stop,
                       16u << 20);
  if (rev.status != 200) throw http::statusError(rev.status, rev.headers["x-error-code"], what);
  try {
    auto doc = json::parse(rev.body);
    out.commit = json::asString(json::asObject(doc, "revision").at("sha"), "sha");
  } catch (const std::exception&) {
    throw HubError(Kind::server, "Unlesbare Antwort des Modell-Servers für " + what);
  }
  if (!isValidRevision(out.commit)) throw HubError(Kind::server, "Unlesbare Antwort des Modell-Servers für " + what);

  std::string url = endpoint_ + "/api/models/" + repository + "/tree/" + out.commit + "?recursive=true";
  for (int page = 0; !url.empty() && page < 1000; ++page) {
    auto r = http::get(url, o, stop, 64u << 20);
    if (r.status != 200) throw http::statusError(r.status, r.headers["x-error-code"], what);
    try {
      auto doc = json::parse(r.body);
      for (const auto& e : json::asArray(doc, "tree")) {
        if (json::asString(e.at("type"), "type") != "file") continue;
        RepoFile f;
        f.path = json::asString(e.at("path"), "path");
        f.size = listedSize(e.at("size"), "size");
        if (auto* oid = json::find(e, "oid")) f.gitOid = json::asString(*oid, "oid");
        if (auto* lfs = json::find(e, "lfs")) {
          f.sha256 = json::asString(lfs->at("oid"), "lfs.oid");
          if (auto* s = json::find(*lfs, "size")) f.size = listedSize(*s, "lfs.size");
        }
        if (out.files.size() >= config_.maxListedFiles) throw std::length_error("too many files");
        out.files.push_back(std::move(f));
      }
    } catch (const std::exception&) {
      throw HubError(Kind::server, "Unlesbare Dateiliste des Modell-Servers für " + what);
    }
    // Further pages come as Link: <url>; rel="next", on the same server only.
    url.clear();
    auto link = r.headers["link"];
    auto lt = link.find('<'), gt = link.find('>');
    if (lt != std::string::npos && gt != std::string::npos && link.find("rel=\"next\"") != std::string::npos) {
      std::string next = link.substr(lt + 1, gt - lt - 1);
      if (next.rfind(endpoint_ + "/", 0) == 0) url = next;
    }
  }
  return out;
}

namespace {

// Every cached file of a snapshot that the patterns select, when all of them resolve to
// files of the repository's own. One that leads outside is refused, never served.
bool cachedSnapshotUsable(const HubCache& cache, const std::string& repo, const std::string& commit,
                          const std::vector<std::string>& patterns) {
  const fs::path folder = cache.snapshotFolder(repo, commit);
  if (!cache.containedFolder(folder, false)) return false;
  std::error_code ec;
  int found = 0;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (it->symlink_status(e2).type() == fs::file_type::directory) continue;
    std::string rel = it->path().lexically_relative(folder).generic_string();
    if (!HubClient::matches(patterns, rel)) continue;
    if (!cache.resolvedSnapshotFile(repo, commit, rel)) return false;  // dangling link
    ++found;
  }
  return found > 0;
}

std::optional<fs::path> cachedSnapshot(const HubCache& cache, const SnapshotRequest& request) {
  if (auto commit = cache.resolveRevision(request.repository, request.revision)) {
    if (cachedSnapshotUsable(cache, request.repository, *commit, request.patterns))
      return cache.snapshotFolder(request.repository, *commit);
  }
  return std::nullopt;
}

// The listed files the patterns select, each with a safe name and agreeing with its pin.
std::vector<RepoFile> selectedFiles(const std::vector<RepoFile>& listed, const SnapshotRequest& request) {
  const std::string& repo = request.repository;
  std::vector<RepoFile> files;
  for (auto& f : listed)
    if (HubClient::matches(request.patterns, f.path)) files.push_back(f);
  if (files.empty()) throw HubError(Kind::notFound, "Keine passende Datei in " + repo + " gefunden.");
  for (auto& f : files) {
    if (!isSafeRelativePath(f.path))
      throw HubError(Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + f.path);
    if (!isBlobName(f.blob())) throw HubError(Kind::server, "Unlesbare Dateiliste des Modell-Servers für " + repo);
    // A listing that disagrees with the published pin is refused before a byte is fetched.
    auto pin = request.pins.find(f.path);
    if (pin != request.pins.end() &&
        (f.size != pin->second.size || (!pin->second.sha256.empty() && f.sha256 != pin->second.sha256)))
      throw HubError(Kind::integrity, "Die Datei " + f.path +
                                          " auf dem Modell-Server entspricht nicht der geprüften Version "
                                          "(Größe oder Prüfsumme weicht ab).");
  }
  for (const auto& [path, pin] : request.pins)
    if (std::none_of(files.begin(), files.end(), [&](const RepoFile& f) { return f.path == path; }))
      throw HubError(Kind::notFound, "Nicht gefunden: " + path);
  return files;
}

// The files whose blob is not in the cache yet, and what is left to download.
struct MissingBlobs {
  std::vector<std::size_t> indices;
  std::uint64_t totalBytes = 0;
  std::uint64_t missingBytes = 0;
};

// A link where the cache keeps a blob or its partial file could aim the download at any
// file: refused. Returns the size of a regular file there, nullopt when there is none.
std::optional<std::uint64_t> ownFileSize(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found) return std::nullopt;
  if (st.type() != fs::file_type::regular) throw linkInCacheError(path.filename().string());
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

MissingBlobs missingBlobs(const HubCache& cache, const std::string& repo, const std::vector<RepoFile>& files) {
  MissingBlobs m;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Sizes that add up past 2^64 would wrap and slip through the free-space check.
    if (__builtin_add_overflow(m.totalBytes, files[i].size, &m.totalBytes))
      throw HubError(Kind::server, "Unlesbare Dateiliste des Modell-Servers für " + repo);
    fs::path blob = cache.blobPath(repo, files[i].blob());
    fs::path partial = blob;
    partial += ".incomplete";
    const std::uint64_t have = ownFileSize(partial).value_or(0);
    if (ownFileSize(blob) == files[i].size) continue;
    m.indices.push_back(i);
    m.missingBytes += files[i].size - std::min(have, files[i].size);
  }
  return m;
}

void checkRequest(const SnapshotRequest& request) {
  if (!isValidRepositoryId(request.repository))
    throw HubError(Kind::invalidRepository, "Ungültige Modellkennung: " + request.repository);
  if (!isValidRevision(request.revision))
    throw HubError(Kind::invalidRepository, "Ungültige Modellversion: " + request.revision);
}

fs::path served(const fs::path& folder, const ProgressCallback& progress) {
  if (progress) progress(1.0);
  return folder;
}

// Blob and snapshot folders stay inside the cache, links resolved. Returns the blob folder.
fs::path containedFolders(const HubCache& cache, const std::string& repo, const std::string& commit) {
  fs::path blobs = *cache.containedFolder(cache.repositoryFolder(repo) / "blobs", true);
  cache.containedFolder(cache.snapshotFolder(repo, commit), false);  // made once the files are in
  return blobs;
}

// So does the lock folder, once something is to be fetched.
void containedLockFolder(const HubCache& cache, const std::string& repo, const std::vector<RepoFile>& files,
                         const MissingBlobs& missing) {
  if (!missing.indices.empty())
    cache.containedFolder(cache.lockPath(repo, files[missing.indices.front()].blob()).parent_path(), true);
}

void checkFreeSpace(const MissingBlobs& missing, std::uint64_t free) {
  if (missing.missingBytes > free) {
    throw HubError(Kind::diskFull, "Nicht genug freier Speicherplatz für das Modell (benötigt " +
                                       std::to_string(missing.missingBytes >> 20) + " MB, frei " +
                                       std::to_string(free >> 20) + " MB).");
  }
}

// Links every file into the snapshot folder and points the revision at the commit.
fs::path publish(const HubCache& cache, const SnapshotRequest& request, const std::string& commit,
                 const std::vector<RepoFile>& files) {
  const std::string& repo = request.repository;
  for (auto& f : files) cache.linkSnapshotFile(repo, commit, f.path, f.blob());
  try {
    cache.writeRef(repo, request.revision, commit);
  } catch (const HubError&) {
    throw;
  } catch (const std::exception&) {
    throw HubError(Kind::io, "Verweis im Modell-Cache kann nicht geschrieben werden.");
  }
  return cache.snapshotFolder(repo, commit);
}

}  // namespace

fs::path HubClient::snapshot(const SnapshotRequest& request, const ProgressCallback& progress,
                             std::stop_token stop) const {
  checkRequest(request);
  const std::string& repo = request.repository;
  if (offline_) {
    if (auto folder = cachedSnapshot(cache_, request)) return served(*folder, progress);
    throw HubError(Kind::offline, "Offline: " + repo + " liegt nicht vollständig im Modell-Cache.");
  }

  Listing list;
  try {
    list = listing(repo, request.revision, stop);
  } catch (const HubError& e) {
    // Without a connection a complete cached snapshot still serves.
    if (e.kind() == Kind::network)
      if (auto folder = cachedSnapshot(cache_, request)) return served(*folder, progress);
    throw;
  }

  const std::vector<RepoFile> files = selectedFiles(list.files, request);
  const fs::path blobs = containedFolders(cache_, repo, list.commit);
  const MissingBlobs missing = missingBlobs(cache_, repo, files);
  containedLockFolder(cache_, repo, files, missing);
  checkFreeSpace(missing, config_.freeSpace(blobs));

  SnapshotProgress meter(progress, missing.totalBytes);
  meter.add(static_cast<std::int64_t>(missing.totalBytes - missing.missingBytes));
  meter.report(true);
  fetchBlobs({cache_, endpoint_, config_, repo, list.commit}, files, missing.indices, meter, stop);
  if (stop.stop_requested()) throw HubError(Kind::cancelled, "Download abgebrochen.");

  fs::path folder = publish(cache_, request, list.commit, files);
  meter.report(true);
  return folder;
}

}  // namespace murvel::hub

