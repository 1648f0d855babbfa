#include "runtime/hub/hub_cache.h"

#include <cerrno>
#include <cstdlib>

#include "base/atomic_file.h"
#include "base/xdg.h"
#include "runtime/hub/hub_error.h"

namespace murvel::hub {

namespace fs = std::filesystem;

namespace {

fs::path absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return {};
  fs::path p(v);
  return p.is_absolute() ? p : fs::path();
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool isNamePart(std::string_view s) {
  if (s.empty() || s.size() > 96 || s == "." || s == "..") return false;
  for (char c : s)
    if (!isNameChar(c)) return false;
  return true;
}

std::string trimmedLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

fs::path defaultCacheFolder() {
  if (auto p = absoluteEnv("HF_HUB_CACHE"); !p.empty()) return p;
  if (auto p = absoluteEnv("HF_HOME"); !p.empty()) return p / "hub";
  return xdg::home() / ".cache" / "huggingface" / "hub";
}

bool isValidRepositoryId(std::string_view id) {
  auto slash = id.find('/');
  if (slash == std::string_view::npos) return false;
  return isNamePart(id.substr(0, slash)) && isNamePart(id.substr(slash + 1));
}

bool isValidRevision(std::string_view revision) { return isNamePart(revision); }

bool isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.size() > 1024 || path.front() == '/') return false;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  return true;
}

bool isBlobName(std::string_view name) {
  if (name.size() != 40 && name.size() != 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

HubCache::HubCache(fs::path root) : root_(std::move(root)) {}

fs::path HubCache::repositoryFolder(std::string_view repository) const {
  std::string name = "models--";
  for (char c : repository) {
    if (c == '/') name += "--";
    else name += c;
  }
  return root_ / name;
}

fs::path HubCache::snapshotFolder(std::string_view repository, std::string_view commit) const {
  return repositoryFolder(repository) / "snapshots" / std::string(commit);
}

fs::path HubCache::blobPath(std::string_view repository, std::string_view blob) const {
  return repositoryFolder(repository) / "blobs" / std::string(blob);
}

fs::path HubCache::lockPath(std::string_view repository, std::string_view blob) const {
  return root_ / ".locks" / repositoryFolder(repository).filename() / (std::string(blob) + ".lock");
}

std::optional<std::string> HubCache::resolveRevision(std::string_view repository, std::string_view revision) const {
  if (!isValidRepositoryId(repository) || !isValidRevision(revision)) return std::nullopt;
  const fs::path ref = repositoryFolder(repository) / "refs" / std::string(revision);
  if (containedFolder(ref.parent_path(), false)) {
    try {
      if (auto text = readFile(ref, 4096, false)) {
        std::string commit = trimmedLine(*text);
        if (isValidRevision(commit)) return commit;
        return std::nullopt;
      }
    } catch (const FileError& e) {
      if (e.error() == ELOOP) throw linkInCacheError("refs/" + std::string(revision));
      return std::nullopt;
    }
  }
  std::error_code ec;
  if (fs::is_directory(snapshotFolder(repository, revision), ec)) return std::string(revision);
  return std::nullopt;
}

std::optional<fs::path> HubCache::resolvedSnapshotFile(std::string_view repository, std::string_view commit,
                                                       std::string_view path) const {
  const std::string shown = std::string(commit) + "/" + std::string(path);
  if (!isSafeRelativePath(path) || !isValidRevision(commit))
    throw HubError(HubError::Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + std::string(path));
  std::error_code ec;
  const fs::path realRepository = fs::canonical(repositoryFolder(repository), ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(snapshotFolder(repository, commit) / fs::path(std::string(path)), ec);
  if (ec) return std::nullopt;
  if (!isInside(realRepository, real)) throw linkInCacheError(shown);
  if (fs::status(real, ec).type() != fs::file_type::regular) throw linkInCacheError(shown);
  return real;
}

bool HubCache::isOwnBlob(std::string_view repository, const fs::path& resolved) const {
  std::error_code ec;
  const fs::path realBlobs = fs::canonical(repositoryFolder(repository) / "blobs", ec);
  return !ec && resolved.parent_path() == realBlobs && isBlobName(resolved.filename().string()) &&
         fs::symlink_status(resolved, ec).type() == fs::file_type::regular;
}

std::optional<fs::path> HubCache::containedFolder(const fs::path& folder, bool create) const {
  const fs::path relative = folder.lexically_normal().lexically_relative(root_.lexically_normal());
  if (relative.empty() || *relative.begin() == "..")
    throw HubError(HubError::Kind::unsafePath, "Ordner außerhalb des Modell-Caches: " + folder.string());
  std::error_code ec;
  if (create) {
    fs::create_directories(root_, ec);
    if (ec) throw HubError(HubError::Kind::io, "Modell-Cache kann nicht angelegt werden: " + ec.message());
  }
  const fs::path realRoot = fs::canonical(root_, ec);
  if (ec) {
    if (create) throw HubError(HubError::Kind::io, "Modell-Cache nicht lesbar: " + ec.message());
    return std::nullopt;
  }
  // One folder at a time, so that nothing is ever made through a link that leads out.
  fs::path at = root_;
  for (const auto& part : relative) {
    if (part == ".") continue;
    at /= part;
    auto st = fs::symlink_status(at, ec);
    if (st.type() == fs::file_type::not_found) {
      if (!create) return std::nullopt;
      fs::create_directory(at, ec);
      if (ec) throw HubError(HubError::Kind::io, "Ordner im Modell-Cache kann nicht angelegt werden: " + ec.message());
    }
    fs::path real = fs::canonical(at, ec);
    if (ec || !isInside(realRoot, real) || !fs::is_directory(real, ec))
      throw HubError(HubError::Kind::unsafePath, "Ordner außerhalb des Modell-Caches: " + at.string());
  }
  return at;
}

void HubCache::writeRef(std::string_view repository, std::string_view revision, std::string_view commit) const {
  if (revision == commit) return;
  fs::path refs = *containedFolder(repositoryFolder(repository) / "refs", true);
  writeFileAtomically(refs / std::string(revision), std::string(commit));
}

fs::path HubCache::linkSnapshotFile(std::string_view repository, std::string_view commit, std::string_view path,
                                    std::string_view blob) const {
  if (!isSafeRelativePath(path) || !isBlobName(blob) || !isValidRevision(commit))
    throw HubError(HubError::Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + std::string(path));
  fs::path snapshot = snapshotFolder(repository, commit);
  fs::path target = snapshot / fs::path(std::string(path));
  std::error_code ec;
  containedFolder(snapshot, true);
  containedFolder(repositoryFolder(repository) / "blobs", false);  // the links' target
  // Folders on the way are made one by one; one that already exists as a link (made
  // by someone else) could lead anywhere and is refused, before anything is written.
  fs::path folder = snapshot;
  for (const auto& part : fs::path(std::string(path)).parent_path()) {
    folder /= part;
    auto st = fs::symlink_status(folder, ec);
    if (st.type() == fs::file_type::not_found) {
      fs::create_directory(folder, ec);
      if (ec) throw HubError(HubError::Kind::io, "Ordner im Modell-Cache kann nicht angelegt werden: " + ec.message());
    } else if (st.type() != fs::file_type::directory) {
      throw HubError(HubError::Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + std::string(path));
    }
  }
  if (fs::is_directory(fs::symlink_status(target, ec)))
    throw HubError(HubError::Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + std::string(path));

  fs::path relative = blobPath(repository, blob).lexically_relative(target.parent_path());
  if (relative.empty()) relative = blobPath(repository, blob);
  fs::path temporary = target;
  temporary += ".link-tmp";
  fs::remove(temporary, ec);
  fs::create_symlink(relative, temporary, ec);
  if (ec) throw HubError(HubError::Kind::io, "Verknüpfung im Modell-Cache fehlgeschlagen: " + ec.message());
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw HubError(HubError::Kind::io, "Verknüpfung im Modell-Cache fehlgeschlagen: " + ec.message());
  }
  return target;
}

bool HubCache::removeSnapshotFile(std::string_view repository, std::string_view commit, std::string_view path) const {
  if (!isSafeRelativePath(path) || !isValidRevision(commit)) return false;
  fs::path snapshot = snapshotFolder(repository, commit);
  fs::path entry = snapshot / fs::path(std::string(path));
  std::error_code ec;
  // A folder on the way that is a link leads elsewhere; nothing there is ours to remove.
  try {
    if (!containedFolder(snapshot, false)) return false;
  } catch (const HubError&) {
    return false;
  }
  fs::path folder = snapshot;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  for (const auto& part : fs::path(std::string(path)).parent_path()) {
    folder /= part;
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  }
  if (!fs::is_symlink(entry, ec) && !fs::is_regular_file(entry, ec)) return false;

  // The blob this entry stands for, when it is one of the repository's blobs.
  fs::path blobs = repositoryFolder(repository) / "blobs";
  fs::path blob;
  bool blobsContained = false;
  try {
    blobsContained = containedFolder(blobs, false).has_value();
  } catch (const HubError&) {
  }
  if (blobsContained && fs::is_symlink(entry, ec)) {
    fs::path resolved = fs::weakly_canonical(entry, ec);
    fs::path realBlobs = fs::weakly_canonical(blobs, ec);
    if (!ec && resolved.parent_path() == realBlobs) blob = resolved;
  }
  fs::remove(entry, ec);
  bool removed = !ec;

  if (!blob.empty()) {
    bool stillLinked = false;
    std::error_code walk;
    for (auto it = fs::recursive_directory_iterator(repositoryFolder(repository) / "snapshots", walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
      std::error_code e2;
      if (it->is_symlink(e2) && fs::weakly_canonical(it->path(), e2) == blob) {
        stillLinked = true;
        break;
      }
    }
    // A walk that failed part way may have missed a link: the blob then stays.
    if (!stillLinked && !walk) fs::remove(blob, ec);
  }
  // Empty folders left in this snapshot, up to and including the snapshot folder.
  for (fs::path dir = entry.parent_path(); isInside(snapshot, dir) || dir == snapshot; dir = dir.parent_path()) {
    if (!fs::is_empty(dir, ec) || ec) break;
    fs::remove(dir, ec);
    if (dir == snapshot) break;
  }
  return removed;
}

}  // namespace murvel::hub
