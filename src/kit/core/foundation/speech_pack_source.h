// Where the speech model comes from: the distribution's asset pack or the model hub.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace quorvin {

struct AppleAssetPack {
  std::string assetPackID;  // the pack's folder name under the system's asset-pack folder
  std::string modelFolder;  // the model folder inside the pack

  static const AppleAssetPack& parakeet();  // ("parakeet-v3", "parakeet-tdt-0.6b-v3")
  bool operator==(const AppleAssetPack&) const = default;
};

// A download that would not be pinned to one commit.
class UnpinnedRevision : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The published size and SHA-256 (lower-case hex) of one model file.
struct PinnedFile {
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const PinnedFile&) const = default;
};

struct HuggingFaceMirror {
  std::string baseURL;
  std::map<std::string, std::string> repoOverrides;      // repository -> repository used instead
  std::map<std::string, std::string> revisionOverrides;  // repository -> commit to download
  std::map<std::string, PinnedFile> filePins;            // file path in the repository -> its pin

  static const std::string& parakeetRepo();
  static const std::string& parakeetRevision();
  // The configured pins of the speech model's files.
  static const std::map<std::string, PinnedFile>& parakeetFiles();
  // The configured pins, from the hub that HF_ENDPOINT names (else the configured one).
  static const HuggingFaceMirror& pinned();
  // The hub's base address: the value of HF_ENDPOINT when it is set, else the configured one.
  static std::string endpoint(const char* environment);

  // 40 lower-case hexadecimal characters.
  static bool isCommitID(std::string_view revision);
  // The all-zero commit that stands in configuration until the real one is filled in.
  static bool isPlaceholderRevision(std::string_view revision);

  // The commit to download for `repo`. Throws UnpinnedRevision when no commit is pinned
  // for it or the pinned one is the placeholder: a download never falls back to "main".
  std::string requireRevision(const std::string& repo) const;
  // The pin of `file`. Throws UnpinnedRevision when it has none or an unusable one: a
  // model file is never accepted on the hub's word alone.
  PinnedFile requireFilePin(const std::string& file) const;
  // `repo`, or its override.
  std::string repository(const std::string& repo) const;

  bool operator==(const HuggingFaceMirror&) const = default;
};

class SpeechPackSource {
public:
  enum class Kind { apple, huggingFace };

  static SpeechPackSource apple(AppleAssetPack pack);
  static SpeechPackSource huggingFace(HuggingFaceMirror mirror);
  static const SpeechPackSource& appleHosted();  // apple(AppleAssetPack::parakeet())
  static const SpeechPackSource& huggingFace();  // huggingFace(HuggingFaceMirror::pinned())

  Kind kind() const { return payload_.index() == 0 ? Kind::apple : Kind::huggingFace; }
  // "pack.provider.apple" or "pack.provider.huggingFace".
  std::string providerKey() const;
  // The localised display name of the provider (L10n::string of providerKey).
  std::string providerName() const;
  // The hub settings for the speech runtime: the mirror, or HuggingFaceMirror::pinned() for apple.
  HuggingFaceMirror runtimeRegistry() const;
  std::optional<AppleAssetPack> assetPack() const;
  std::optional<HuggingFaceMirror> mirror() const;

  bool operator==(const SpeechPackSource&) const = default;

private:
  explicit SpeechPackSource(std::variant<AppleAssetPack, HuggingFaceMirror> p) : payload_(std::move(p)) {}
  std::variant<AppleAssetPack, HuggingFaceMirror> payload_;
};

}  // namespace quorvin
