/*
 * Holds parseFast to the behaviour of parse: both must give the same value, or both must throw
 * DecodeError. expectSameAsReference makes that comparison, and the tests feed it a fixed table,
 * damaged copies of one document, and generated documents with various endings. The random
 * generators have fixed seeds, so a failing input comes back on the next run. The nesting test
 * looks at parseFast alone.
 */
#include "base/json_fast_parse.h"

#include <functional>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

namespace murvel::json {
namespace {

// The fast reader must agree with the reference reader: same value or both refusing.
void expectSameAsReference(std::string_view text) {
  bool referenceOk = true;
  Json reference;
  try {
    reference = parse(text);
  } catch (const DecodeError&) {
    referenceOk = false;
  }
  try {
    Json fast = parseFast(text);
    // Leaves the function when the reference refused the text, since there is then no value to
    // compare with.
    ASSERT_TRUE(referenceOk) << "accepted: " << text;
    EXPECT_EQ(fast, reference) << text;
    // 1 and 1.0 can compare equal as values, but their dumps differ.
    EXPECT_EQ(fast.dump(), reference.dump()) << text;  // also the number kinds
  } catch (const DecodeError&) {
    EXPECT_FALSE(referenceOk) << "refused: " << text;
  }
}

TEST(JsonFastParse, AgreesWithTheReferenceOnATable) {
  // The long integers sit at the 64-bit limits and one step beyond: 18446744073709551615 still
  // fits an unsigned integer, 18446744073709551616 does not.
  const char* texts[] = {
      "{}", "[]", " \t\r\n{ \"a\" : [ 1 , 2.5 , -3 , true , false , null ] } \n", "\"text\"", "0", "-0", "12",
      "1.0", "1e3", "1E-3", "-2.5e+10", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "1e400", "-1e400", "1e-400", "0.1", "123456789.123456789",
      R"({"a": 1, "a": 2})", R"({"b": {"c": [{}]}, "a": ""})",
      R"("\" \\ \/ \b \f \n \r \t")", R"("\u00e4\u00DF\u20AC")", R"("\ud83d\ude00")", R"("\u0000")",
      "\"ä€😀\"",
      "\xEF\xBB\xBF{\"a\": 1}",  // a leading byte order mark, as some editors save
      "\xEF\xBB\xBF \xEF\xBB\xBF{}", "\xEF\xBB{}", " \xEF\xBB\xBF{}",
      // refused
      "", " ", "{", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{1: 2}", "01", "1.", ".5", "-", "+1", "1e",
      "1e+", "tru", "nul", "True", "NaN", "Infinity", "\"abc", "\"a\nb\"", "\"\\x\"", R"("\u12")",
      R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xFF\"", "{} {}", "[1] x", "/* c */ 1", "'a'",
  };
  for (const char* t : texts) expectSameAsReference(t);
}

TEST(JsonFastParse, AgreesOnDamagedCopiesOfARealDocument) {
  Json doc = {{"history", Json::array()}, {"settings", {{"language", "german"}, {"autoPaste", true}}}};
  for (int i = 0; i < 20; ++i)
    doc["history"].push_back({{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                              {"finalText", "Grüße aus Köln – \"zitiert\"\n\tneue Zeile 😀"},
                              {"audioDurationSeconds", 2.25 * i},
                              {"asrMs", i * 1000},
                              {"selectedInput", nullptr}});
  const std::string text = dump(doc);
  // The undamaged text goes first, so that a plain disagreement shows up before any damage is
  // done.
  expectSameAsReference(text);
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string damaged = text;
    // The position is below the size, so truncation removes at least one byte and may leave an
    // empty text.
    size_t at = random() % damaged.size();
    switch (round % 3) {
      case 0: damaged.resize(at); break;                                         // truncated
      case 1: damaged[at] = static_cast<char>(random() % 256); break;             // one byte changed
      case 2: damaged.erase(at, 1 + random() % 8); break;                         // bytes lost
    }
    expectSameAsReference(damaged);
    // Stops at the first bad round, which keeps one fault from filling the log.
    if (::testing::Test::HasFailure()) break;
  }
}

// Generated documents, each with the tails a file can end in: the readers agree on all,
// and a document followed only by NUL padding (what a crash can leave) is read by both.
TEST(JsonFastParse, AgreesOnGeneratedDocumentsAndTheirTails) {
  std::mt19937 random(11);
  const char* pieces[] = {"a", "Köln", "\"", "\\", "\n", "😀", "", "\x7f", "\t"};
  auto text = [&] {
    std::string out;
    for (unsigned n = random() % 4; n > 0; --n) out += pieces[random() % std::size(pieces)];
    return out;
  };
  std::function<Json(int)> value = [&](int depth) -> Json {
    // Containers are drawn only below depth 4; from there on the five scalar cases remain, which
    // ends the recursion. Objects have two of the eight cases, arrays one.
    switch (random() % (depth < 4 ? 8 : 5)) {
      // The range is -1073741824 to 3221225471, so negative numbers and ones beyond a signed
      // 32-bit integer both occur.
      case 0: return Json(static_cast<std::int64_t>(random()) - (1 << 30));
      case 1: return Json(static_cast<double>(random()) / 7.0);
      case 2: return Json(text());
      case 3: return Json(random() % 2 == 0);
      case 4: return Json(nullptr);
      case 5: case 6: {
        Json o = Json::object();
        // Keys may be empty or repeat; a repeated key overwrites the earlier value, so the object
        // can end up smaller than n.
        for (unsigned n = random() % 4; n > 0; --n) o[text()] = value(depth + 1);
        return o;
      }
      default: {
        Json a = Json::array();
        for (unsigned n = random() % 4; n > 0; --n) a.push_back(value(depth + 1));
        return a;
      }
    }
  };
  const std::string padding[] = {std::string(1, '\0'), std::string(4096, '\0'), " \n" + std::string(3, '\0')};
  // Once a NUL has come, only NULs may follow; even a space after it is refused. The lengths are
  // given because a plain literal would end at its first NUL.
  const std::string refused[] = {std::string("\0x", 2), std::string("\0{}", 3), std::string("\0 \0", 3),
                                 std::string("\0\0 ", 3)};
  for (int round = 0; round < 300; ++round) {
    const Json doc = value(0);
    // Alternates between the two writers, so that both forms of output are read.
    const std::string body = round % 2 ? dump(doc) : doc.dump();
    expectSameAsReference(body);
    for (const std::string& tail : padding) {
      expectSameAsReference(body + tail);
      EXPECT_EQ(parse(body + tail), doc);
      EXPECT_EQ(parseFast(body + tail), doc);
    }
    for (const std::string& tail : refused) {
      expectSameAsReference(body + tail);
      EXPECT_THROW(parse(body + tail), DecodeError);
    }
    std::string nulInside = body;
    // The insertion point is before the last byte at the latest, so this NUL always has document
    // text after it and never counts as padding.
    nulInside.insert(random() % nulInside.size(), 1, '\0');
    expectSameAsReference(nulInside);
    expectSameAsReference(std::string(1, '\0') + body);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(JsonFastParse, RefusesAbsurdNesting) {
  // These brackets are never closed and would be refused anyway; what counts is that the depth
  // ends in a DecodeError and not in an exhausted stack. 1000 closed levels must still be read.
  EXPECT_THROW(parseFast(std::string(100000, '[')), DecodeError);
  EXPECT_NO_THROW(parseFast(std::string(1000, '[') + std::string(1000, ']')));
}

}  // namespace
}  // namespace murvel::json
