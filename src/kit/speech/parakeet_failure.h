// The speech engine's failures. They carry no message of their own: callers show the
// generic description (what()), the desktop service with its own German prefix.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace quorvin {

class ParakeetFailure : public std::exception {
public:
  struct NotEnoughSpace {
    std::int64_t neededMB;
    std::int64_t freeMB;
    bool operator==(const NotEnoughSpace&) const = default;
  };
  struct DownloadFailed {
    std::string text;
    bool operator==(const DownloadFailed&) const = default;
  };
  struct Unavailable {
    std::string text;
    bool operator==(const Unavailable&) const = default;
  };
  struct LoadFailed {
    std::string text;
    bool operator==(const LoadFailed&) const = default;
  };
  struct ModelMissing {
    bool operator==(const ModelMissing&) const = default;
  };
  using Value = std::variant<NotEnoughSpace, DownloadFailed, Unavailable, LoadFailed, ModelMissing>;

  explicit ParakeetFailure(Value v);

  static ParakeetFailure notEnoughSpace(std::int64_t neededMB, std::int64_t freeMB) {
    return ParakeetFailure(NotEnoughSpace{neededMB, freeMB});
  }
  static ParakeetFailure downloadFailed(std::string t) { return ParakeetFailure(DownloadFailed{std::move(t)}); }
  static ParakeetFailure unavailable(std::string t) { return ParakeetFailure(Unavailable{std::move(t)}); }
  static ParakeetFailure loadFailed(std::string t) { return ParakeetFailure(LoadFailed{std::move(t)}); }
  static ParakeetFailure modelMissing() { return ParakeetFailure(ModelMissing{}); }

  const Value& value() const { return value_; }
  template <class T> bool is() const { return std::holds_alternative<T>(value_); }
  bool operator==(const ParakeetFailure& o) const { return value_ == o.value_; }

  // The generic description of the value, e.g. "quorvin.ParakeetFailure.modelMissing".
  const char* what() const noexcept override { return description_.c_str(); }

private:
  Value value_;
  std::string description_;
};

// The textual description of any exception: what() of a std::exception, else a fixed text.
std::string describe(const std::exception_ptr& error);

}  // namespace quorvin
