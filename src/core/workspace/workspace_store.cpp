#include "core/workspace/workspace_store.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/atomic_file.h"
#include "base/json_fast_parse.h"
#include "base/set_aside.h"
#include "base/xdg.h"
#include "core/log.h"

namespace murvel {

namespace fs = std::filesystem;

namespace {

// Far above any real workspace; guards against reading a stray huge file into memory.
constexpr std::uintmax_t kMaxWorkspaceBytes = 256u * 1024u * 1024u;

}  // namespace

MurvelStore::MurvelStore(std::optional<fs::path> fileURL)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultLocation()) {}

fs::path MurvelStore::defaultLocation() { return xdg::dataHome() / "Murvel" / fileName; }

MurvelWorkspaceData MurvelStore::load() {
  std::optional<std::string> bytes;
  try {
    bytes = readFile(fileURL_, kMaxWorkspaceBytes);
  } catch (const FileError& e) {
    unreadablePending_ = true;
    logEvent("workspace.unreadable", {{"errno", std::to_string(e.error())}});
    return {};
  }
  if (!bytes) {
    unreadablePending_ = false;
    return {};
  }
  try {
    MurvelWorkspaceData w = MurvelWorkspaceData::fromJson(json::parseFast(*bytes));
    if (w.modes.empty()) w.modes = MurvelMode::builtInModes();
    unreadablePending_ = false;
    return w;
  } catch (const json::DecodeError&) {
    unreadablePending_ = true;
    logEvent("workspace.undecodable", {{"bytes", std::to_string(bytes->size())}});
    return {};
  }
}

bool MurvelStore::setAsideUnreadableFile() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  std::string stem = fileURL_.stem().string();
  std::string extension = fileURL_.extension().string();
  // A name already taken (two set-asides within a second) moves on to the next second.
  SetAsideOutcome outcome = setAside(
      fileURL_,
      [&](int attempt) {
        return fileURL_.parent_path() / (stem + ".unreadable-" + std::to_string(seconds + attempt) + extension);
      },
      100);
  switch (outcome.kind) {
    case SetAsideOutcome::Kind::moved:
      logEvent("workspace.setAside", {{"file", outcome.target.filename().string()}});
      return true;
    case SetAsideOutcome::Kind::gone:
      return true;  // gone meanwhile: nothing left to protect
    case SetAsideOutcome::Kind::failed:
      break;
  }
  logEvent("workspace.setAsideFailed", {{"errno", std::to_string(outcome.error)}});
  return false;
}

bool MurvelStore::save(const MurvelWorkspaceData& workspace) {
  try {
    xdg::ensureFolder(fileURL_.parent_path());
  } catch (const FileError&) {
    // The write below reports the failure.
  }
  if (unreadablePending_) {
    if (!setAsideUnreadableFile()) return false;
    unreadablePending_ = false;
  }
  std::string bytes;
  try {
    bytes = json::dump(workspace.toJson());
  } catch (const json::EncodeError&) {
    logEvent("workspace.saveFailed", {{"reason", "encode"}});
    return false;
  }
  try {
    writeFileAtomically(fileURL_, bytes, 0600);
  } catch (const FileError& e) {
    logEvent("workspace.saveFailed", {{"errno", std::to_string(e.error())}});
    return false;
  }
  return true;
}

}  // namespace murvel
