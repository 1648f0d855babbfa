// Delivery of the speech model as an asset pack. On Linux a distribution package fills a
// read-only system folder with the pack; without that folder no pack can be had.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/core/foundation/speech_pack_source.h"

namespace quorvin {

struct SpeechPackDeliveryUpdate {
  enum class Kind { progress, paused, resumed };
  Kind kind;
  double fraction = 0;  // progress only
  static SpeechPackDeliveryUpdate progress(double f) { return {Kind::progress, f}; }
  static SpeechPackDeliveryUpdate paused() { return {Kind::paused, 0}; }
  static SpeechPackDeliveryUpdate resumed() { return {Kind::resumed, 0}; }
  bool operator==(const SpeechPackDeliveryUpdate&) const = default;
};

class SpeechPackDelivery {
public:
  virtual ~SpeechPackDelivery() = default;
  // Makes the pack available; `update` may be called on any thread. Blocks until done.
  virtual void ensureLocal(const std::function<void(SpeechPackDeliveryUpdate)>& update) = 0;
  virtual std::filesystem::path modelFolder() = 0;
  virtual void remove() = 0;
};

// The pack is not installed on this system.
class AssetPackNotFound : public std::runtime_error {
public:
  explicit AssetPackNotFound(const std::string& id) : std::runtime_error("asset pack not found: " + id) {}
};

class AppleAssetPackDelivery final : public SpeechPackDelivery {
public:
  static constexpr const char* systemFolder = "/usr/share/murvel/asset-packs";

  explicit AppleAssetPackDelivery(AppleAssetPack pack, std::filesystem::path packsFolder = systemFolder);

  const AppleAssetPack& pack() const { return pack_; }

  void ensureLocal(const std::function<void(SpeechPackDeliveryUpdate)>& update) override;
  std::filesystem::path modelFolder() override;
  // The pack belongs to the package manager: giving it back frees nothing and succeeds.
  void remove() override {}

private:
  std::filesystem::path packFolder() const;

  AppleAssetPack pack_;
  std::filesystem::path packsFolder_;
};

enum class AssetPackMarker { running, release };

namespace asset_pack_marker {
std::string_view rawValue(AssetPackMarker m);  // "laeuft", "freigeben"
std::optional<AssetPackMarker> read(const std::filesystem::path& root);
void write(AssetPackMarker m, const std::filesystem::path& root);
void remove(const std::filesystem::path& root);
}  // namespace asset_pack_marker

// The short code of the last failed step of an asset-pack delivery ("A1-generic-2").
class SpeechPackFailureCode {
public:
  static std::string make(std::string_view step, const std::exception_ptr& error);
  static std::optional<std::string> last();
  static void record(std::string code);
  static void clear();
};

}  // namespace quorvin
