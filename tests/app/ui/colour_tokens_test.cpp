// The hex rule, the token values and the light/dark choice.
#include <QColor>
#include <QString>

#include <optional>

#include <gtest/gtest.h>

#include "app/ui/appearance.h"
#include "app/ui/colour_tokens.h"

namespace murvel {
namespace {

TEST(HexRule, ReadsColoursAsThePlatformScannerDoes) {
  const struct {
    const char16_t* text;
    QRgb expected;
  } cases[] = {
      {u"#FF5310", 0xFF5310},
      {u"FF5310", 0xFF5310},          // no leading "#"
      {u"  #c7c7cc  ", 0xC7C7CC},     // spaces and "#" trimmed, lower case digits
      {u"#FF5310;", 0xFF5310},        // trailing punctuation trimmed
      {u"#12", 0x000012},             // short: the low bits
      {u"#AB123456", 0x123456},       // longer than six digits: the low 24 bits
      {u"#12zz34", 0x000012},         // the scan stops at the first non-digit
      {u"0x00FF00", 0x00FF00},        // the scanner's optional 0x
      {u"#GHIJKL", 0x000000},         // no hexadecimal digits: black
      {u"", 0x000000},
      {u"###", 0x000000},
      {u"#FFFFFFFFFFFFFFFFFFFF", 0xFFFFFF},  // past 64 bits: saturates
  };
  for (const auto& c : cases) {
    const QColor colour = colourFromHex(QStringView(c.text));
    // QColor::rgb() fills the top byte with 0xFF, so the mask removes it before the comparison
    // with a plain six-digit value.
    EXPECT_EQ(colour.rgb() & 0xFFFFFF, c.expected) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(colour.alpha(), 255);
    // An invalid QColor also reads as opaque black, so without this check the three black rows
    // would pass for a colour that was never set.
    EXPECT_EQ(colour.spec(), QColor::Rgb);
  }
}

TEST(ColourTokens, LightAndDarkValues) {
  const struct {
    ColourToken token;
    std::uint32_t light, dark;
  } table[] = {
      {ColourToken::surface, 0xFFFFFF, 0x000000},   {ColourToken::sidebar, 0xF6F5F4, 0x141416},
      {ColourToken::field, 0xF6F5F4, 0x1C1C1E},     {ColourToken::fieldHover, 0xECEBE8, 0x262629},
      {ColourToken::chipOnField, 0xFFFFFF, 0x2C2C2E}, {ColourToken::line, 0xE6E6E3, 0x38383A},
      {ColourToken::ink, 0x121212, 0xF5F5F7},       {ColourToken::ink2, 0x474645, 0xC7C7CC},
      {ColourToken::ink3, 0x6B6A69, 0x98989D},      {ColourToken::ink4, 0x888684, 0x8E8E93},
      {ColourToken::red, 0xC4141B, 0xFF6B6B},       {ColourToken::redFill, 0xFDECEC, 0x3A1416},
  };
  // Ties the table to the token list: a token added to kAllColourTokens without a row here stops
  // the test.
  ASSERT_EQ(std::size(table), kAllColourTokens.size());
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(tokenName(row.token)));
    // rgba() packs as 0xAARRGGBB, so the OR also demands full opacity: the light sidebar 0xF6F5F4
    // must resolve to 0xFFF6F5F4.
    EXPECT_EQ(resolve(row.token, false).rgba(), 0xFF000000u | row.light);
    EXPECT_EQ(resolve(row.token, true).rgba(), 0xFF000000u | row.dark);
  }
}

TEST(ColourTokens, FixedColoursAreTheSameInBothAppearances) {
  const FixedColours& f = fixedColours();
  EXPECT_EQ(f.orange.rgba(), 0xFFFF5310u);
  EXPECT_EQ(f.onBlackBackground.rgba(), 0xFF000000u);
  EXPECT_EQ(f.onBlackInk.rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(f.onBlackInk2.rgba(), 0xFFC7C7CCu);
  EXPECT_EQ(f.onBlackInk3.rgba(), 0xFF98989Du);
  EXPECT_EQ(f.onBlackLevelIdle.rgba(), 0xFF8E8E93u);
  EXPECT_EQ(f.onBlackControl.rgba(), 0xFF1C1C1Eu);
  EXPECT_EQ(f.onBlackBorder.rgba(), 0xFF2C2C2Eu);
  // One instance for the life of the process.
  EXPECT_EQ(&fixedColours(), &f);
}

// The portal's value comes first: 1 gives dark and 2 gives light whatever the palette says, while
// 0 and an absent value leave the choice to the window colour. Another number does not fall
// through to the palette: 7 gives light even with darkWindow.
TEST(Appearance, ChoosesDarkFromThePortalElseThePalette) {
  const QColor lightWindow(0xEF, 0xEF, 0xEF);
  const QColor darkWindow(0x2A, 0x2A, 0x2E);
  const struct {
    std::optional<std::uint32_t> portal;
    QColor window;
    bool dark;
    const char* why;
  } cases[] = {
      {1u, lightWindow, true, "portal prefers dark over a light palette"},
      {2u, darkWindow, false, "portal prefers light over a dark palette"},
      {0u, darkWindow, true, "no preference: the palette decides"},
      {0u, lightWindow, false, "no preference, light palette"},
      {std::nullopt, darkWindow, true, "no portal: the palette decides"},
      {std::nullopt, lightWindow, false, "no portal, light palette"},
      {7u, darkWindow, false, "a value that matches neither gets light"},
      {std::nullopt, QColor(), false, "nothing known gets light"},
      {std::nullopt, QColor(0x80, 0x80, 0x80), false, "mid grey counts as light"},
  };
  // QColor() has zero red, green and blue, so judging by lightness alone would call it dark; its
  // row expects light, so an invalid colour must be told apart from black. The 0x80 grey holds the
  // boundary: 128 of 255 is just over half and still light.
  for (const auto& c : cases) EXPECT_EQ(chooseDarkAppearance(c.portal, c.window), c.dark) << c.why;
}

}  // namespace
}  // namespace murvel
