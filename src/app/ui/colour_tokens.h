// The colours every view draws with: light/dark pairs, the fixed accent and the palette
// for content on the black HUD.
#pragma once

#include <QColor>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace murvel {

// An sRGB colour from 0xRRGGBB, fully opaque.
QColor colourFromRgb(std::uint32_t rgb);

// A colour from a text such as "#FF5310": everything that is not a letter or digit is
// trimmed from both ends, then a hexadecimal number is read from the start of the rest
// (nothing readable gives 0, so black); red, green and blue come from its low 24 bits.
QColor colourFromHex(QStringView text);

enum class ColourToken {
  surface,
  sidebar,
  field,
  fieldHover,
  chipOnField,
  line,
  ink,
  ink2,
  ink3,
  ink4,
  red,
  redFill,
};

struct LightDark {
  std::uint32_t light;
  std::uint32_t dark;
};

inline constexpr std::array<ColourToken, 12> kAllColourTokens = {
    ColourToken::surface, ColourToken::sidebar, ColourToken::field, ColourToken::fieldHover,
    ColourToken::chipOnField, ColourToken::line, ColourToken::ink, ColourToken::ink2,
    ColourToken::ink3, ColourToken::ink4, ColourToken::red, ColourToken::redFill};

LightDark lightDarkValues(ColourToken token);
std::string_view tokenName(ColourToken token);
// The value of an appearance-dependent token under one appearance.
QColor resolve(ColourToken token, bool dark);

// Colours that do not depend on the appearance, each converted once.
struct FixedColours {
  QColor orange;
  // Content on the black HUD.
  QColor onBlackBackground;
  QColor onBlackInk;
  QColor onBlackInk2;
  QColor onBlackInk3;
  QColor onBlackLevelIdle;
  QColor onBlackControl;
  QColor onBlackBorder;
};
const FixedColours& fixedColours();

}  // namespace murvel
