/*
 * Checks two steps on dictated text: telling whether it still lacks punctuation, and turning
 * spoken layout commands into line and paragraph breaks. split cuts a text into pieces of text and
 * breaks, and join puts such pieces together again. Many rows hold near misses, where the same
 * words belong to the sentence and must stay in it.
 */
#include <gtest/gtest.h>

#include "kit/core/german/spoken_form.h"
#include "kit/core/german/spoken_layout.h"

namespace quorvin {
namespace {

using SpokenLayout::Piece;
using Pieces = std::vector<Piece>;
Piece T(const char* t) { return Piece::makeText(t); }
// join writes this break as one newline and the paragraph as two.
const Piece LB = Piece::lineBreak();
const Piece PA = Piece::paragraph();

// A comma or full stop that ends a word or stands alone means the text is no longer raw. Marks
// inside a word or glued to its front, as in «z.B», «3,5» and «...und», do not count. Some
// capitals are tolerated: two in six words pass, five in five do not.
TEST(SpokenForm, IsRaw) {
  struct Case {
    const char* text;
    bool raw;
  } cases[] = {
      {"", true},
      {"  \n ", true},
      {"hallo wie geht es dir", true},
      {"hallo wie geht es dir.", false},
      {"hallo, wie geht es", false},
      {"ich gehe morgen zum Arzt Punkt", true},
      {"Hallo Wie Geht Es Dir", false},
      {"hallo , wie", false},
      {"hallo KOMMA wie geht es", true},
      {"hallo 3D welt", true},
      {"hallo 3D Welt", false},
      {"das ist z.B gut", true},
      {"3,5 kilo ...und mehr", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SpokenForm::isRaw(c.text), c.raw) << c.text;
}

// An article before the command keeps it as text, and so does a full stop or line break between
// its two words. «komm» right before a break becomes a comma on the text ahead of it, replacing a
// semicolon but giving way to a question mark; with no text ahead it stays a word. Two commands in
// a row give two breaks when nothing precedes them, but after «Hallo» only the last one counts.
TEST(SpokenLayout, Split) {
  struct Case {
    const char* text;
    Pieces pieces;
  } cases[] = {
      {"Hallo Anna neue Zeile Wie geht es dir", {T("Hallo Anna"), LB, T("Wie geht es dir")}},
      {"eine neue Zeile einfügen", {T("eine neue Zeile einfügen")}},
      {"Hallo. Neue Zeile der Rest", {T("Hallo. Neue Zeile der Rest")}},
      {"first point new line second point", {T("first point"), LB, T("second point")}},
      {"add a new line item", {T("add a new line item")}},
      {"the new line manager", {T("the new line manager")}},
      {"Absatz", {PA}},
      {"der Absatz ist zu lang", {T("der Absatz ist zu lang")}},
      {"Ende. Absatz. Weiter", {T("Ende."), PA, T("Weiter")}},
      {"neue. Zeile", {T("neue. Zeile")}},
      {"neue\nZeile", {T("neue\nZeile")}},
      {"Liebe Anna komm neue Zeile Danke für alles", {T("Liebe Anna,"), LB, T("Danke für alles")}},
      {"Liebe Anna? komm neue Zeile Danke für alles", {T("Liebe Anna?"), LB, T("Danke für alles")}},
      {"Liebe Anna; komm neue Zeile Danke", {T("Liebe Anna,"), LB, T("Danke")}},
      {"komm neue Zeile", {T("komm"), LB}},
      {"neue zeile neue zeile", {LB, LB}},
      {"Hallo neue Zeile neue Zeile", {T("Hallo neue Zeile"), LB}},
      {"Neue Zeile Neue Zeile", {LB, LB}},
      {"Erster Punkt. Neuer Absatz Zweiter Punkt.", {T("Erster Punkt."), PA, T("Zweiter Punkt.")}},
      {"eins neuer absatz zwei", {T("eins"), PA, T("zwei")}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SpokenLayout::split(c.text), c.pieces) << c.text;
}

TEST(SpokenLayout, JoinAndGluedSentences) {
  // Text pieces are trimmed and the empty one adds nothing, not even a space after the paragraph.
  EXPECT_EQ(SpokenLayout::join({T(" Hallo "), LB, T("Welt"), PA, T(""), T("Ende")}), "Hallo\nWelt\n\nEnde");
  EXPECT_EQ(SpokenLayout::join({T("eins"), T("zwei")}), "eins zwei");
  EXPECT_EQ(SpokenLayout::join({LB, T("x")}), "\nx");
  EXPECT_EQ(SpokenLayout::separatingGluedSentences("das war gut.Dann gingen wir"), "das war gut. Dann gingen wir");
  // A dot followed by a capital is not enough: after a single letter, a digit or a word in
  // capitals the text stays as it is.
  for (const char* same : {"z.B.", "am 3.Mai", "USA.Dann"})
    EXPECT_EQ(SpokenLayout::separatingGluedSentences(same), same);
}

}  // namespace
}  // namespace quorvin
