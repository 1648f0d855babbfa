// Values of the language-model service: an engine's state, a refinement's result and a
// benchmark sample.
#pragma once

#include <cstdint>
#include <string>

#include "base/uuid.h"

namespace murvel::llmcore {

// A tagged value: kind_ names the case, and the private constructor leaves the factories as the
// way to build one. Each factory zeroes or empties the fields its case does not use, which lets
// the defaulted comparison go field by field: two loading() values are equal, ready(120) and
// ready(130) are not. A new case must set its unused fields the same way.
class ModelState {
public:
  enum class Kind { downloading, ready, failed, notDownloaded, downloadedNotLoaded, loading };

  static ModelState downloading(double progress) { return ModelState(Kind::downloading, progress, 0, {}); }
  static ModelState ready(std::int64_t loadMs) { return ModelState(Kind::ready, 0, loadMs, {}); }
  static ModelState failed(std::string message) { return ModelState(Kind::failed, 0, 0, std::move(message)); }
  static ModelState notDownloaded() { return ModelState(Kind::notDownloaded, 0, 0, {}); }
  static ModelState downloadedNotLoaded() { return ModelState(Kind::downloadedNotLoaded, 0, 0, {}); }
  static ModelState loading() { return ModelState(Kind::loading, 0, 0, {}); }

  Kind kind() const { return kind_; }
  // Stored as given, without clamping; 0 in the other cases.
  double progress() const { return progress_; }            // downloading
  std::int64_t loadMs() const { return loadMs_; }          // ready
  const std::string& message() const { return message_; }  // failed

  // Same case and, for the cases with a payload, the same payload.
  bool operator==(const ModelState&) const = default;

private:
  ModelState(Kind k, double p, std::int64_t ms, std::string m)
      : kind_(k), progress_(p), loadMs_(ms), message_(std::move(m)) {}
  Kind kind_;
  double progress_;
  std::int64_t loadMs_;
  std::string message_;
};

// Equality covers llmMs too, so the same text refined in 120 ms and in 130 ms compares unequal.
struct RefinementResult {
  std::string text;
  std::int64_t llmMs = 0;
  std::string usedEngineName;
  bool wasCommandMode = false;
  bool operator==(const RefinementResult&) const = default;
};

struct BenchmarkSample {
  Uuid id;
  std::string label;
  std::string input;
  std::string output;
  std::int64_t ms = 0;
  std::string engineName;
  bool kvCacheHit = false;
};

// The fixed engine labels of results made without a model answer.
inline constexpr const char* kLabelNoText = "Kein Text";
// These labels are plain pointers: compare them through std::string or std::string_view, because
// == between two const char* compares addresses.
inline constexpr const char* kLabelSnippet = "Snippet · Sofort";
inline constexpr const char* kLabelInstant = "Sofort-Glättung";
inline constexpr const char* kLabelDirect = "Direkt";
inline constexpr const char* kLabelNoModel = "Kein Sprachmodell aktiv";
inline constexpr const char* kSystemModelName = "Apple Intelligence";
inline constexpr const char* kSystemModelUnavailable = "Apple Intelligence nicht aktiviert";

}  // namespace murvel::llmcore
