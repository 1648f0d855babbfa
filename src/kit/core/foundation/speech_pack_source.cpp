#include "kit/core/foundation/speech_pack_source.h"

#include <algorithm>
#include <cstdlib>

#include "kit/core/foundation/l10n.h"

namespace quorvin {

namespace detail {
const std::string& hubBaseURL();
const std::string& parakeetRepo();
const std::string& parakeetRevision();
const std::map<std::string, PinnedFile>& parakeetFiles();
}  // namespace detail

const AppleAssetPack& AppleAssetPack::parakeet() {
  static const AppleAssetPack pack{"parakeet-v3", "parakeet-tdt-0.6b-v3"};
  return pack;
}

const std::string& HuggingFaceMirror::parakeetRepo() { return detail::parakeetRepo(); }
const std::string& HuggingFaceMirror::parakeetRevision() { return detail::parakeetRevision(); }
const std::map<std::string, PinnedFile>& HuggingFaceMirror::parakeetFiles() { return detail::parakeetFiles(); }

std::string HuggingFaceMirror::endpoint(const char* environment) {
  // A mirror or a company proxy serves the same files: the pinned commit, sizes and
  // digests still decide what is accepted from it.
  if (environment && *environment) return environment;
  return detail::hubBaseURL();
}

const HuggingFaceMirror& HuggingFaceMirror::pinned() {
  static const HuggingFaceMirror mirror{
      endpoint(std::getenv("HF_ENDPOINT")), {}, {{parakeetRepo(), parakeetRevision()}}, parakeetFiles()};
  return mirror;
}

bool HuggingFaceMirror::isCommitID(std::string_view revision) {
  return revision.size() == 40 && std::all_of(revision.begin(), revision.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool HuggingFaceMirror::isPlaceholderRevision(std::string_view revision) {
  return revision.size() == 40 && std::all_of(revision.begin(), revision.end(), [](char c) { return c == '0'; });
}

std::string HuggingFaceMirror::requireRevision(const std::string& repo) const {
  auto it = revisionOverrides.find(repo);
  if (it == revisionOverrides.end())
    throw UnpinnedRevision("no commit pinned for " + repo);
  if (isPlaceholderRevision(it->second))
    throw UnpinnedRevision("the commit pinned for " + repo + " is still the configuration placeholder");
  if (!isCommitID(it->second))
    throw UnpinnedRevision("the revision pinned for " + repo + " is not a commit identifier");
  return it->second;
}

PinnedFile HuggingFaceMirror::requireFilePin(const std::string& file) const {
  auto it = filePins.find(file);
  if (it == filePins.end()) throw UnpinnedRevision("no size and checksum pinned for " + file);
  const std::string& d = it->second.sha256;
  bool hex = d.size() == 64 && std::all_of(d.begin(), d.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
             });
  if (!hex || it->second.size == 0) throw UnpinnedRevision("the pin of " + file + " is not a size and a SHA-256");
  return it->second;
}

std::string HuggingFaceMirror::repository(const std::string& repo) const {
  auto it = repoOverrides.find(repo);
  return it == repoOverrides.end() ? repo : it->second;
}

SpeechPackSource SpeechPackSource::apple(AppleAssetPack pack) { return SpeechPackSource(std::move(pack)); }
SpeechPackSource SpeechPackSource::huggingFace(HuggingFaceMirror mirror) { return SpeechPackSource(std::move(mirror)); }

const SpeechPackSource& SpeechPackSource::appleHosted() {
  static const SpeechPackSource source = apple(AppleAssetPack::parakeet());
  return source;
}

const SpeechPackSource& SpeechPackSource::huggingFace() {
  static const SpeechPackSource source = huggingFace(HuggingFaceMirror::pinned());
  return source;
}

std::string SpeechPackSource::providerKey() const {
  return std::string(kind() == Kind::apple ? L10n::key("pack.provider.apple") : L10n::key("pack.provider.huggingFace"));
}

HuggingFaceMirror SpeechPackSource::runtimeRegistry() const {
  if (auto* m = std::get_if<HuggingFaceMirror>(&payload_)) return *m;
  return HuggingFaceMirror::pinned();
}

std::optional<AppleAssetPack> SpeechPackSource::assetPack() const {
  if (auto* p = std::get_if<AppleAssetPack>(&payload_)) return *p;
  return std::nullopt;
}

std::optional<HuggingFaceMirror> SpeechPackSource::mirror() const {
  if (auto* m = std::get_if<HuggingFaceMirror>(&payload_)) return *m;
  return std::nullopt;
}

}  // namespace quorvin

namespace quorvin {

std::string SpeechPackSource::providerName() const { return L10n::string(providerKey()); }

}  // namespace quorvin
