#include "kit/core/transcription/transcriber.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "base/text.h"
#include "kit/core/foundation/hash_combine.h"

namespace quorvin {

namespace text = murvel::text;

std::string LiveTranscript::full() const {
  const std::string a = text::trimmedWhiteSpace(finalized);
  const std::string b = text::trimmedWhiteSpace(volatile_);
  if (!a.empty() && !b.empty()) return a + " " + b;
  return a.empty() ? b : a;
}

bool PauseSwitch::isPaused() const {
  std::lock_guard l(lock_);
  return paused_;
}

void PauseSwitch::set(bool paused) {
  std::shared_ptr<std::function<void()>> listener;
  {
    std::lock_guard l(lock_);
    if (paused_ == paused) return;
    paused_ = paused;
    listener = listener_;
  }
  if (listener && *listener) (*listener)();
}

void PauseSwitch::observe(std::function<void()> listener) {
  std::shared_ptr<std::function<void()>> previous;
  {
    std::lock_guard l(lock_);
    previous = std::move(listener_);
    listener_ = std::make_shared<std::function<void()>>(std::move(listener));
  }
  // `previous` is released here, outside the lock.
}

namespace WordDiff {

namespace {

std::vector<std::string> splitAtWhiteSpace(const std::string& s) {
  std::vector<std::string> words;
  const icu::UnicodeString u = text::toIcu(s);
  icu::UnicodeString current;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!current.isEmpty()) words.push_back(text::toUtf8(current));
      current.remove();
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty()) words.push_back(text::toUtf8(current));
  return words;
}

std::string normalised(const std::string& word) {
  const std::string lower = text::lowercased(word);
  return text::nfc(text::trimWhere(lower, text::isPunctuation));
}

}  // namespace

std::vector<Word> compare(const std::string& live, const std::string& final) {
  const std::vector<std::string> finals = splitAtWhiteSpace(final);
  std::vector<Word> result;
  result.reserve(finals.size());
  if (finals.empty()) return result;
  const std::vector<std::string> lives = splitAtWhiteSpace(live);
  if (lives.empty()) {
    for (const auto& w : finals) result.push_back({w, false});
    return result;
  }
  std::vector<std::string> a, b;
  for (const auto& w : lives) a.push_back(normalised(w));
  for (const auto& w : finals) b.push_back(normalised(w));
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> table(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
  std::vector<bool> matched(m, false);
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (a[i] == b[j]) {
      matched[j] = true;
      ++i;
      ++j;
    } else if (table[i + 1][j] >= table[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  for (size_t k = 0; k < m; ++k) result.push_back({finals[k], !matched[k]});
  return result;
}

size_t changedCount(const std::string& live, const std::string& final) {
  const auto words = compare(live, final);
  return static_cast<size_t>(std::count_if(words.begin(), words.end(), [](const Word& w) { return w.changed; }));
}

}  // namespace WordDiff

}  // namespace quorvin

size_t std::hash<quorvin::WordDiff::Word>::operator()(const quorvin::WordDiff::Word& w) const noexcept {
  return quorvin::hashAll(w.text, w.changed);
}
