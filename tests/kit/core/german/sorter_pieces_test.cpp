#include <gtest/gtest.h>

#include "german_test_support.h"
#include "kit/core/german/sorter.h"

namespace quorvin::Sorter {
namespace {

using testing::berlin;
using testing::now;

TEST(SorterSentences, EndsOnlyWhereAFullSentenceEnds) {
  using S = std::vector<std::string>;
  struct Case {
    const char* text;
    S sentences;
  } cases[] = {
      {"Termin bei Dr. Meier. Danach Milch kaufen!", {"Termin bei Dr. Meier.", " Danach Milch kaufen!"}},
      {"Ich komme z. B. später", {"Ich komme z. B. später"}},
      {"Ab 3. Danach frei.", {"Ab 3. Danach frei."}},
      {"Wirklich?! Ja", {"Wirklich?!", " Ja"}},
      {"Ende. ", {"Ende.", " "}},
      {"", {}},
      {". Rest", {".", " Rest"}},
      {"Warte… dann los", {"Warte… dann los"}},
      {"Eins.\r\nZwei.", {"Eins.", "\r\nZwei."}},
      {"Tel. 123 und Prof. Dr. Weber ca. um 3.", {"Tel. 123 und Prof. Dr. Weber ca. um 3."}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentences(c.text), c.sentences) << c.text;
  EXPECT_TRUE(endsWithAbbreviation("Termin bei Dr"));
  EXPECT_TRUE(endsWithAbbreviation("z"));
  EXPECT_FALSE(endsWithAbbreviation("Meier"));
  EXPECT_FALSE(endsWithAbbreviation("3"));
}

TEST(SorterPieces, SplitPiecesKeepsNumbersTogether) {
  using Seg = std::vector<Segment>;
  EXPECT_EQ(splitPieces("3,5 Kilo Mehl; Zucker"), Seg({{"3,5 Kilo Mehl", ';'}, {" Zucker", std::nullopt}}));
  EXPECT_EQ(splitPieces("Milch,"), Seg({{"Milch", ','}, {"", std::nullopt}}));
  EXPECT_EQ(splitPieces("Um 10:30 Zahnarzt"), Seg({{"Um 10:30 Zahnarzt", std::nullopt}}));
  EXPECT_EQ(splitPieces("Milch\r\nEier"), Seg({{"Milch", '\n'}, {"Eier", std::nullopt}}));
}

TEST(SorterPieces, Pieces) {
  using P = std::vector<Piece>;
  struct Case {
    const char* text;
    P pieces;
  } cases[] = {
      {"Milch, Eier und Brot.", {{"Milch", 0, false, false, false}, {"Eier", 0, false, false, false},
                                 {"Brot", 0, false, false, true}}},
      {"Einkaufsliste: Milch, Eier", {{"Einkaufsliste", 0, false, true, false}, {"Milch", 0, false, false, false},
                                      {"Eier", 0, false, false, false}}},
      {"Kommst du morgen? Bring Wein mit.", {{"Kommst du morgen", 0, true, false, false},
                                             {"Bring Wein mit", 1, false, false, false}}},
      {"und Brot", {{"Brot", 0, false, false, true}}},
      {"Um 10:30 Zahnarzt", {{"Um 10:30 Zahnarzt", 0, false, false, false}}},
      {"Milch  und   Eier", {{"Milch", 0, false, false, false}, {"Eier", 0, false, false, true}}},
      {"Brot und", {{"Brot", 0, false, false, false}}},
      {"Einkauf und Putzen:", {{"Einkauf", 0, false, false, false}, {"Putzen", 0, false, true, true}}},
      {"Milch\nEier", {{"Milch", 0, false, false, false}, {"Eier", 0, false, false, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pieces(c.text), c.pieces) << c.text;
}

TEST(SorterPieces, InlineEnumeration) {
  EXPECT_EQ(splitInlineEnumeration("1. Milch 2. Eier 3. Brot"), "1. Milch\n2. Eier\n3. Brot");
  EXPECT_EQ(splitInlineEnumeration("1. Milch 2. Eier am 3. Mai"), "1. Milch\n2. Eier am 3. Mai");
  EXPECT_EQ(splitInlineEnumeration("Kaufen: 1. Milch 2. Eier"), "Kaufen: 1. Milch 2. Eier");
  EXPECT_EQ(splitInlineEnumeration("1. Milch"), "1. Milch");
  EXPECT_EQ(splitInlineEnumeration("1) Milch 2) Eier"), "1) Milch\n2) Eier");
}

TEST(SorterPieces, DateOnlyPiecesJoinTheNext) {
  auto join = [](std::vector<std::string> texts) {
    std::vector<Piece> ps;
    for (auto& t : texts) ps.push_back({t, 0, false, false, false});
    std::vector<std::string> out;
    for (const Piece& p : joinDateOnly(ps, now(), berlin())) out.push_back(p.text);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(join({"Morgen um 10", "Zahnarzt"}), V({"Morgen um 10 Zahnarzt"}));
  EXPECT_EQ(join({"Morgen um 10", "Freitag Friseur"}), V({"Morgen um 10", "Freitag Friseur"}));
  EXPECT_EQ(join({"Zahnarzt", "Morgen um 10"}), V({"Zahnarzt", "Morgen um 10"}));
  EXPECT_EQ(join({"nicht vergessen morgen", "Brot"}), V({"nicht vergessen morgen", "Brot"}));
  EXPECT_TRUE(isDateOnly("ist am Montag um 9", now(), berlin()));
  EXPECT_FALSE(isDateOnly("Montag Friseur", now(), berlin()));
}

TEST(SorterPieces, NoteAndPieceTests) {
  EXPECT_TRUE(looksEnglish("Call mom at 5 pm"));
  EXPECT_FALSE(looksEnglish("To do: Milch holen"));
  EXPECT_FALSE(looksEnglish("the Liste und"));
  EXPECT_FALSE(looksEnglish(""));

  EXPECT_TRUE(isLabel("Einkauf", now(), berlin()));
  EXPECT_TRUE(isLabel("Für die Party", now(), berlin()));
  EXPECT_FALSE(isLabel("Am Montag", now(), berlin()));
  EXPECT_FALSE(isLabel("3 Dinge", now(), berlin()));
  EXPECT_FALSE(isLabel("Dinge für die Party", now(), berlin()));

  EXPECT_TRUE(isLayoutCommand(" Neue Zeile "));
  EXPECT_TRUE(isLayoutCommand("neuer Absatz"));
  EXPECT_TRUE(isLayoutCommand("Komma"));
  EXPECT_FALSE(isLayoutCommand("neue Zeile einfügen"));

  EXPECT_EQ(stripListLeadIn("Wir brauchen noch Milch"), "Milch");
  EXPECT_EQ(stripListLeadIn("Wir brauchen dich morgen"), "Wir brauchen dich morgen");
  EXPECT_EQ(stripListLeadIn("Für den Urlaub einpacken Sonnencreme"), "Sonnencreme");
  EXPECT_EQ(stripListLeadIn("Milch"), "Milch");

  EXPECT_EQ(stripEnumeration("- Milch", false), "Milch");
  EXPECT_EQ(stripEnumeration("- Milch", true), "Milch");
  EXPECT_EQ(stripEnumeration("• Brot", false), "Brot");
  EXPECT_EQ(stripEnumeration("2. Eier", true), "Eier");
  EXPECT_EQ(stripEnumeration("2. Eier", false), std::nullopt);
  EXPECT_EQ(stripEnumeration("Erstens", true), std::nullopt);
  EXPECT_EQ(stripEnumeration("zweitens Butter", true), "Butter");

  EXPECT_TRUE(hasListCue("Was wir einkaufen müssen"));
  EXPECT_TRUE(hasListCue("To-dos für heute"));
  EXPECT_FALSE(hasListCue("Einkaufswagen"));
}

}  // namespace
}  // namespace quorvin::Sorter
