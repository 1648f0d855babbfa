#include "kit/core/store/funk_line.h"

#include <cmath>
#include <limits>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "base/text.h"
#include "kit/core/foundation/format.h"
#include "kit/core/foundation/l10n.h"
#include "kit/core/store/history_query.h"

namespace quorvin {

namespace text = murvel::text;

const std::string FunkLine::separator = "\u00A0\u00B7 ";
const std::string FunkLine::arrow = "\u2192\u00A0";

namespace {

std::string join(const std::vector<std::string>& parts, const std::string& glue) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += glue;
    out += parts[i];
  }
  return out;
}

std::string spokenJoin(const std::vector<std::string>& parts) { return join(parts, ", "); }

std::string formatWithSkeleton(TimePoint t, const char* skeleton) {
  icu::Locale locale = L10n::locale();
  UErrorCode s = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(locale, s));
  if (U_FAILURE(s)) return {};
  icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString(skeleton), s);
  icu::SimpleDateFormat fmt(pattern, locale, s);
  if (U_FAILURE(s)) return {};
  icu::UnicodeString out;
  fmt.format(static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()), out);
  return text::toUtf8(out);
}

// Lower-cased in the language the texts are shown in.
std::string lowerInLocale(const std::string& s) {
  icu::UnicodeString u = text::toIcu(s);
  u.toLower(L10n::locale());
  return text::toUtf8(u);
}

std::int64_t wholeSeconds(double duration) {
  double f = std::floor(duration);
  // A stored duration may be any number: saturate, since converting a double past the
  // int64 range is undefined.
  if (!(f > 0)) return 0;
  return f >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(f);
}

}  // namespace

FunkLine FunkLine::recordingStatus(bool paused, std::int64_t seconds, bool interrupted) {
  std::string clock = Format::clock(static_cast<double>(seconds));
  if (!paused)
    return {L10n::string(L10n::key("funk.live")) + " " + clock,
            L10n::format(L10n::key("funk.live.a11y"), {Format::spokenDuration(seconds)})};
  if (interrupted)
    return {L10n::string(L10n::key("funk.interrupted")) + " " + clock,
            L10n::format(L10n::key("funk.interrupted.a11y"), {Format::spokenDuration(seconds)})};
  return {L10n::string(L10n::key("funk.paused")) + " " + clock, Format::pausedAccessibility(seconds)};
}

FunkLine FunkLine::target(const std::string& destination, const std::optional<std::string>& profile,
                          const std::optional<std::string>& tone) {
  std::vector<std::string> shown{destination};
  std::vector<std::string> spoken{L10n::format(L10n::key("funk.target.a11y"), {destination})};
  if (profile) {
    shown.push_back(*profile);
    spoken.push_back(L10n::format(L10n::key("funk.profile.a11y"), {*profile}));
  }
  if (tone) {
    shown.push_back(*tone);
    spoken.push_back(L10n::format(L10n::key("funk.tone.a11y"), {lowerInLocale(*tone)}));
  }
  return {arrow + join(shown, separator), spokenJoin(spoken)};
}

std::string FunkLine::clockTime(TimePoint time) { return formatWithSkeleton(time, "jjmm"); }

std::string FunkLine::timeAccessibility(TimePoint time) {
  return L10n::format(L10n::key("funk.time.a11y"), {formatWithSkeleton(time, "jmm")});
}

FunkLine FunkLine::lastDictation(TimePoint time, const std::string& place, const std::string& placeAccessibility) {
  return {clockTime(time) + " " + arrow + place,
          spokenJoin({L10n::string(L10n::key("funk.last.a11y")), timeAccessibility(time), placeAccessibility})};
}

FunkLine FunkLine::historyMeta(TimePoint time, const std::string& place, const std::string& placeAccessibility,
                               const std::optional<std::string>& tone, double duration, bool unpolished) {
  std::int64_t whole = wholeSeconds(duration);
  std::vector<std::string> shown{clockTime(time) + " " + arrow + place};
  std::vector<std::string> spoken{timeAccessibility(time), placeAccessibility};
  if (tone) {
    shown.push_back(*tone);
    spoken.push_back(L10n::format(L10n::key("funk.tone.a11y"), {lowerInLocale(*tone)}));
  }
  if (whole > 0) {
    shown.push_back(Format::clock(duration));
    spoken.push_back(Format::spokenDuration(whole));
  }
  if (unpolished) {
    shown.push_back(L10n::string(L10n::key("funk.unpolished")));
    spoken.push_back(L10n::string(L10n::key("funk.unpolished.a11y")));
  }
  return {join(shown, separator), spokenJoin(spoken)};
}

std::vector<FunkLine> FunkLine::metaVariants(TimePoint time, const std::string& place,
                                             const std::string& placeAccessibility,
                                             const std::optional<std::string>& tone, double duration, bool unpolished) {
  std::vector<std::string> bareShown{clockTime(time) + " " + arrow + place};
  std::vector<std::string> bareSpoken{timeAccessibility(time), placeAccessibility};
  if (unpolished) {
    bareShown.push_back(L10n::string(L10n::key("funk.unpolished")));
    bareSpoken.push_back(L10n::string(L10n::key("funk.unpolished.a11y")));
  }
  FunkLine candidates[] = {historyMeta(time, place, placeAccessibility, tone, duration, unpolished),
                           historyMeta(time, place, placeAccessibility, tone, 0, unpolished),
                           {join(bareShown, separator), spokenJoin(bareSpoken)}};
  std::vector<FunkLine> out;
  for (FunkLine& c : candidates) {
    bool repeated = false;
    for (const FunkLine& kept : out) repeated = repeated || kept.text == c.text;
    if (!repeated) out.push_back(std::move(c));
  }
  return out;
}

FunkLine FunkLine::day(const std::string& title, std::int64_t texts, std::int64_t words) {
  std::vector<std::string> parts{title, L10n::format(L10n::key("funk.texts"), {texts}),
                                 L10n::format(L10n::key("funk.words"), {words})};
  return {join(parts, separator), spokenJoin(parts)};
}

FunkLine FunkLine::day(const std::string& title, const std::vector<Dictation>& items) {
  std::int64_t words = 0;
  for (const Dictation& d : items) words += wordCount(d.text);
  return day(title, static_cast<std::int64_t>(items.size()), words);
}

std::int64_t FunkLine::wordCount(std::string_view t) {
  icu::UnicodeString u = text::toIcu(t);
  std::int64_t count = 0;
  bool inPiece = false, pieceHasWordChar = false;
  for (int32_t i = 0; i <= u.length();) {
    UChar32 c = i < u.length() ? u.char32At(i) : ' ';
    if (u_isUWhiteSpace(c)) {
      if (inPiece && pieceHasWordChar) ++count;
      inPiece = pieceHasWordChar = false;
    } else {
      inPiece = true;
      pieceHasWordChar = pieceHasWordChar || text::isLetterOrDigit(c);
    }
    if (i == u.length()) break;
    i += U16_LENGTH(c);
  }
  return count;
}

std::string HistoryQuery::placeAccessibility(const Dictation& d) {
  if (d.sourceAppName && !d.sourceAppName->empty())
    return L10n::format(L10n::key("funk.place.app.a11y"), {*d.sourceAppName});
  if (d.origin == DictationOrigin::keyboard) return L10n::string(L10n::key("funk.place.keyboard.a11y"));
  return L10n::string(L10n::key("funk.place.inApp.a11y"));
}

std::string HistoryQuery::targetAccessibility(const Dictation& d) {
  if ((d.sourceAppName && !d.sourceAppName->empty()) || d.origin == DictationOrigin::keyboard) return placeAccessibility(d);
  if (d.copied.value_or(false)) return L10n::string(L10n::key("funk.place.copied.a11y"));
  return L10n::format(L10n::key("funk.place.goal.a11y"), {word(d.goal)});
}

}  // namespace quorvin
