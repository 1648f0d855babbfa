/*
 * Turns colour tokens and hexadecimal text into QColor values. A token is looked up as a pair of
 * light and dark RGB numbers, and resolve() picks one of them by the appearance it is given; text
 * is parsed to a number first. Both ways end in colourFromRgb. Nothing here remembers the current
 * appearance, so callers must resolve again when it changes.
 */
#include "app/ui/colour_tokens.h"

namespace murvel {

namespace {

bool isLetterOrDigit(QChar c) { return c.isLetterOrNumber(); }

// Returns 0 to 15, or -1 for any other character; the parser uses that as its stop sign.
int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// 0xFF5310 gives red 255, green 83 and blue 16; bits above the lowest 24 are ignored.
QColor colourFromRgb(std::uint32_t rgb) {
  return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                         static_cast<int>(rgb & 0xFF));
}

// Never reports an error: signs around the text are dropped, reading stops at the first character
// that is no hex digit, and text without digits gives black.
QColor colourFromHex(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && !isLetterOrDigit(text[begin])) ++begin;
  while (end > begin && !isLetterOrDigit(text[end - 1])) --end;
  // Read as the platform's hexadecimal scanner does: an optional "0x" before the digits,
  // and a value past 64 bits saturates rather than failing.
  qsizetype i = begin;
  // The prefix is skipped only when a digit follows it; "0xg" is read as 0 and stops at the x.
  if (end - i > 2 && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
      hexDigit(text[i + 2]) >= 0)
    i += 2;
  std::uint64_t value = 0;
  for (; i < end; ++i) {
    const int d = hexDigit(text[i]);
    if (d < 0) break;
    // Another shift would push out set bits. A 1 followed by sixteen zeros saturates at its last
    // digit and ends as white.
    if (value > (UINT64_MAX >> 4))
      value = UINT64_MAX;
    else
      value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  // Keeps the last six digits: "80FF5310" gives FF5310. Short forms are not expanded, so "F00" is
  // 0x000F00, a very dark green.
  return colourFromRgb(static_cast<std::uint32_t>(value & 0xFFFFFF));
}

LightDark lightDarkValues(ColourToken token) {
  switch (token) {
    case ColourToken::surface: return {0xFFFFFF, 0x000000};
    case ColourToken::sidebar: return {0xF6F5F4, 0x141416};
    case ColourToken::field: return {0xF6F5F4, 0x1C1C1E};
    case ColourToken::fieldHover: return {0xECEBE8, 0x262629};
    case ColourToken::chipOnField: return {0xFFFFFF, 0x2C2C2E};
    case ColourToken::line: return {0xE6E6E3, 0x38383A};
    case ColourToken::ink: return {0x121212, 0xF5F5F7};
    case ColourToken::ink2: return {0x474645, 0xC7C7CC};
    case ColourToken::ink3: return {0x6B6A69, 0x98989D};
    case ColourToken::ink4: return {0x888684, 0x8E8E93};
    case ColourToken::red: return {0xC4141B, 0xFF6B6B};
    case ColourToken::redFill: return {0xFDECEC, 0x3A1416};
  }
  // A value outside the enumeration gets the colours of `surface`.
  return {0xFFFFFF, 0x000000};
}

// The views point to string literals and stay valid; a value outside the enumeration gives an
// empty one.
std::string_view tokenName(ColourToken token) {
  switch (token) {
    case ColourToken::surface: return "surface";
    case ColourToken::sidebar: return "sidebar";
    case ColourToken::field: return "field";
    case ColourToken::fieldHover: return "fieldHover";
    case ColourToken::chipOnField: return "chipOnField";
    case ColourToken::line: return "line";
    case ColourToken::ink: return "ink";
    case ColourToken::ink2: return "ink2";
    case ColourToken::ink3: return "ink3";
    case ColourToken::ink4: return "ink4";
    case ColourToken::red: return "red";
    case ColourToken::redFill: return "redFill";
  }
  return {};
}

QColor resolve(ColourToken token, bool dark) {
  const LightDark v = lightDarkValues(token);
  return colourFromRgb(dark ? v.dark : v.light);
}

const FixedColours& fixedColours() {
  // Function-local static: built once, thread-safe, shared for the life of the process.
  static const FixedColours colours{
      colourFromHex(u"#FF5310"), QColor(Qt::black),         QColor(Qt::white),
      colourFromHex(u"#C7C7CC"), colourFromHex(u"#98989D"), colourFromHex(u"#8E8E93"),
      colourFromHex(u"#1C1C1E"), colourFromHex(u"#2C2C2E"),
  };
  return colours;
}

}  // namespace murvel
