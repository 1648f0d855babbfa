// Readiness of the speech model, and the side note that explains a stalled delivery.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace quorvin {

class SpeechPackStatus {
public:
  enum class Kind { notLoaded, loading, ready, failed };  // declaration order

  static SpeechPackStatus notLoaded() { return SpeechPackStatus(Kind::notLoaded, 0); }
  static SpeechPackStatus loading(double progress) { return SpeechPackStatus(Kind::loading, progress); }
  static SpeechPackStatus ready() { return SpeechPackStatus(Kind::ready, 0); }
  static SpeechPackStatus failed(double progress) { return SpeechPackStatus(Kind::failed, progress); }

  Kind kind() const { return kind_; }
  bool isReady() const { return kind_ == Kind::ready; }
  // The payload of loading and failed, 1.0 for ready, nothing for notLoaded.
  std::optional<double> progress() const;

  // Same case and, for loading and failed, equal progress (so 0.0 equals -0.0).
  bool operator==(const SpeechPackStatus& other) const;
  size_t hash() const;

private:
  SpeechPackStatus(Kind k, double p) : kind_(k), progress_(p) {}
  Kind kind_;
  double progress_;
};

enum class SpeechPackHint { none, paused, unavailable };

}  // namespace quorvin

template <>
struct std::hash<quorvin::SpeechPackStatus> {
  size_t operator()(const quorvin::SpeechPackStatus& s) const noexcept { return s.hash(); }
};
