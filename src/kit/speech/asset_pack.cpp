#include "kit/speech/asset_pack.h"

#include <system_error>

#include "base/atomic_file.h"
#include "base/text.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/speech/parakeet_model_store.h"

namespace quorvin {

namespace fs = std::filesystem;

AppleAssetPackDelivery::AppleAssetPackDelivery(AppleAssetPack pack, fs::path packsFolder)
    : pack_(std::move(pack)), packsFolder_(std::move(packsFolder)) {}

fs::path AppleAssetPackDelivery::packFolder() const {
  // The identifier names one folder; anything that could leave the packs folder is no pack.
  if (!murvel::isPlainFileName(pack_.assetPackID)) throw AssetPackNotFound(pack_.assetPackID);
  return packsFolder_ / pack_.assetPackID;
}

void AppleAssetPackDelivery::ensureLocal(const std::function<void(SpeechPackDeliveryUpdate)>& update) {
  std::error_code ec;
  if (!fs::is_directory(packFolder(), ec)) throw AssetPackNotFound(pack_.assetPackID);
  // An installed package is whole: there is nothing left to fetch.
  if (update) update(SpeechPackDeliveryUpdate::progress(1.0));
}

fs::path AppleAssetPackDelivery::modelFolder() {
  fs::path folder = packFolder() / pack_.modelFolder;
  std::error_code ec;
  if (!murvel::isInside(packFolder(), folder) || !fs::is_directory(folder, ec))
    throw AssetPackNotFound(pack_.assetPackID);
  return folder;
}

namespace asset_pack_marker {

std::string_view rawValue(AssetPackMarker m) { return m == AssetPackMarker::release ? "freigeben" : "laeuft"; }

std::optional<AssetPackMarker> read(const fs::path& root) {
  std::optional<std::string> bytes;
  try {
    bytes = murvel::readFile(root / speech_files::assetMarkerName, 4096);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  return murvel::text::trimmed(*bytes) == "freigeben" ? AssetPackMarker::release : AssetPackMarker::running;
}

void write(AssetPackMarker m, const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  try {
    murvel::writeFileAtomically(root / speech_files::assetMarkerName, rawValue(m));
  } catch (const std::exception&) {
  }
}

void remove(const fs::path& root) {
  std::error_code ec;
  fs::remove(root / speech_files::assetMarkerName, ec);
}

}  // namespace asset_pack_marker

namespace {

std::mutex& codeLock() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& codeSlot() {
  static std::optional<std::string> last;
  return last;
}

// The error's domain and number: the category of a system error, else its type name.
std::pair<std::string, long> domainAndCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return {e.code().category().name(), e.code().value()};
  } catch (...) {
    // The type's own name, as the error names itself: "AssetPackNotFound" for
    // quorvin::AssetPackNotFound, never the cut-off of its qualified name.
    std::string type = Diagnostics::errorType(error);
    if (auto open = type.find('<'); open != std::string::npos) type.resize(open);
    if (auto colon = type.rfind("::"); colon != std::string::npos) type.erase(0, colon + 2);
    return {type, 0};
  }
}

}  // namespace

std::string SpeechPackFailureCode::make(std::string_view step, const std::exception_ptr& error) {
  auto [domain, code] = domainAndCode(error);
  std::string piece = domain;
  if (auto dot = domain.find_last_of('.'); dot != std::string::npos) {
    // Empty pieces are dropped: a trailing dot takes the piece before it.
    std::string trimmed = domain;
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
    auto at = trimmed.find_last_of('.');
    piece = at == std::string::npos ? trimmed : trimmed.substr(at + 1);
    if (piece.empty()) piece = domain;
  }
  if (piece.size() > 24) piece.resize(24);
  return std::string(step) + "-" + piece + "-" + std::to_string(code);
}

std::optional<std::string> SpeechPackFailureCode::last() {
  std::lock_guard lock(codeLock());
  return codeSlot();
}

void SpeechPackFailureCode::record(std::string code) {
  std::lock_guard lock(codeLock());
  codeSlot() = std::move(code);
}

void SpeechPackFailureCode::clear() {
  std::lock_guard lock(codeLock());
  codeSlot().reset();
}

}  // namespace quorvin
