#include "kit/core/foundation/speech_pack_status.h"

namespace quorvin {

namespace {
bool hasPayload(SpeechPackStatus::Kind k) {
  return k == SpeechPackStatus::Kind::loading || k == SpeechPackStatus::Kind::failed;
}
}  // namespace

std::optional<double> SpeechPackStatus::progress() const {
  switch (kind_) {
    case Kind::notLoaded: return std::nullopt;
    case Kind::ready: return 1.0;
    case Kind::loading:
    case Kind::failed: return progress_;
  }
  return std::nullopt;
}

bool SpeechPackStatus::operator==(const SpeechPackStatus& other) const {
  if (kind_ != other.kind_) return false;
  return !hasPayload(kind_) || progress_ == other.progress_;
}

size_t SpeechPackStatus::hash() const {
  size_t h = std::hash<int>()(static_cast<int>(kind_));
  if (hasPayload(kind_)) {
    double p = progress_ == 0.0 ? 0.0 : progress_;  // -0.0 hashes as 0.0
    h = h * 1000003u ^ std::hash<double>()(p);
  }
  return h;
}

}  // namespace quorvin
