// How the kit talks to an on-device language-model writer, and the time limit its calls
// run under. Writer operations block their caller; `cancel` ends a wait early where an
// operation waits.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/store/records.h"

namespace quorvin {

enum class TextWriterAvailability { available, deviceNotEligible, notEnabled, notReady, unsupportedLanguage };

std::string_view rawValue(TextWriterAvailability a);
std::optional<TextWriterAvailability> textWriterAvailabilityFromRaw(std::string_view raw);

class TextWriterError : public std::exception {
public:
  enum class Kind { unavailable, timedOut, empty };

  static TextWriterError unavailable(TextWriterAvailability reason) { return {Kind::unavailable, reason}; }
  static TextWriterError timedOut() { return {Kind::timedOut, TextWriterAvailability::available}; }
  static TextWriterError empty() { return {Kind::empty, TextWriterAvailability::available}; }

  Kind kind() const { return kind_; }
  // The reason of unavailable.
  TextWriterAvailability reason() const { return reason_; }
  const char* what() const noexcept override;
  bool operator==(const TextWriterError& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::unavailable || reason_ == other.reason_);
  }

private:
  TextWriterError(Kind k, TextWriterAvailability r) : kind_(k), reason_(r) {}
  Kind kind_;
  TextWriterAvailability reason_;
};

// The calling task was cancelled before the work it waited for ended.
class CancellationError : public std::exception {
public:
  const char* what() const noexcept override { return "cancelled"; }
};

namespace WritingPolicy {
using std::chrono::seconds;
inline constexpr seconds timeout{8};
inline constexpr seconds toneTimeout{4};
inline constexpr seconds toneWindowTimeout{20};
inline constexpr seconds toneWindowAttempt{6};
inline constexpr seconds toneWindowBudget{12};
inline constexpr int toneWindowAttempts = 3;
}  // namespace WritingPolicy

class TextWriting {
public:
  virtual ~TextWriting() = default;

  virtual TextWriterAvailability availability(const std::string& languageCode) = 0;
  virtual std::string reply(const std::string& message, const std::string& saying, Tone tone,
                            const std::string& languageCode, std::stop_token cancel = {}) = 0;
  virtual std::string rewrite(const std::string& text, Tone tone, const std::string& languageCode,
                              const std::vector<std::string>& keep, std::stop_token cancel = {}) = 0;
  virtual std::string retone(const std::string& text, Tone tone, const std::string& languageCode,
                             const std::vector<std::string>& keep, bool varied, std::stop_token cancel = {}) {
    (void)varied;
    return rewrite(text, tone, languageCode, keep, cancel);
  }
  virtual void prewarm(const std::string& languageCode) { (void)languageCode; }
  virtual std::string translate(const std::string& text, const std::string& targetLanguageCode,
                                std::stop_token cancel = {}) {
    (void)targetLanguageCode;
    (void)cancel;
    return text;
  }
  virtual std::string transform(const std::string& text, const std::string& instruction,
                                const std::string& languageCode, std::stop_token cancel = {}) {
    (void)instruction;
    (void)languageCode;
    (void)cancel;
    return text;
  }

  std::string rewrite(const std::string& text, Tone tone, const std::string& languageCode) {
    return rewrite(text, tone, languageCode, {});
  }
};

// A writer without a language model: fixed answers, for previews and tests.
class ScriptedTextWriter final : public TextWriting {
public:
  using TextWriting::rewrite;

  TextWriterAvailability availability(const std::string&) override { return TextWriterAvailability::available; }
  // Waits 0.4 s (throws CancellationError when cancelled meanwhile), then answers by tone.
  std::string reply(const std::string& message, const std::string& saying, Tone tone,
                    const std::string& languageCode, std::stop_token cancel = {}) override;
  std::string rewrite(const std::string& text, Tone, const std::string&, const std::vector<std::string>&,
                      std::stop_token = {}) override {
    return text;
  }
  std::string retone(const std::string& text, Tone, const std::string&, const std::vector<std::string>&, bool,
                     std::stop_token = {}) override {
    return text;
  }
};

}  // namespace quorvin
