// Spoken layout commands («neue Zeile», «neuer Absatz», «new line») found in a
// dictated text and turned into line breaks and paragraphs, and back into a string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvin::SpokenLayout {

struct Piece {
  enum class Kind { text, lineBreak, paragraph };
  Kind kind = Kind::text;
  std::string text;

  static Piece makeText(std::string t) { return {Kind::text, std::move(t)}; }
  static Piece lineBreak() { return {Kind::lineBreak, {}}; }
  static Piece paragraph() { return {Kind::paragraph, {}}; }
  bool operator==(const Piece& o) const { return kind == o.kind && (kind != Kind::text || text == o.text); }
};

// Puts a space after a sentence mark glued to the next sentence («gut.Dann»).
std::string separatingGluedSentences(std::string_view text);
std::vector<Piece> split(std::string_view text);
std::string join(const std::vector<Piece>& pieces);

}  // namespace quorvin::SpokenLayout
