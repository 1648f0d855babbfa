#include "base/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace murvel::json {
namespace {

enum class Colour { red, blue };
const CaseTable<Colour> kColours = {{Colour::red, "red"}, {Colour::blue, "blue"}};

TEST(JsonFields, MissingAndNullTakeTheDefaultWrongTypeFails) {
  Json doc = parse(R"({"n": null, "b": true, "s": "x", "i": 3, "f": 2.0, "g": 2.5, "extra": {}})");
  EXPECT_EQ(field<bool>(doc, "missing", false), false);
  EXPECT_EQ(field<bool>(doc, "n", true), true);
  EXPECT_EQ(field<bool>(doc, "b", false), true);
  EXPECT_EQ(field<std::string>(doc, "s", ""), "x");
  EXPECT_EQ(field<std::int64_t>(doc, "i", 0), 3);
  EXPECT_EQ(field<std::int64_t>(doc, "f", 0), 2);  // integral floats count as whole numbers
  EXPECT_DOUBLE_EQ(field<double>(doc, "i", 0), 3.0);
  EXPECT_THROW(field<std::int64_t>(doc, "g", 0), DecodeError);
  EXPECT_THROW(field<bool>(doc, "s", false), DecodeError);
  EXPECT_THROW(field<std::string>(doc, "i", ""), DecodeError);
  EXPECT_THROW(requiredField<std::string>(doc, "n"), DecodeError);
  EXPECT_FALSE(optionalField<std::string>(doc, "n").has_value());
}

TEST(JsonFields, WholeNumberRule) {
  struct Case { const char* text; bool whole; } cases[] = {
      {"0", true}, {"-7", true}, {"2.0", true}, {"2.5", false}, {"1e300", false},
      {"9223372036854775807", true}, {"18446744073709551615", false}, {"\"2\"", false}, {"true", false}};
  for (const auto& c : cases) EXPECT_EQ(isWholeNumber(parse(c.text)), c.whole) << c.text;
}

TEST(JsonFields, CasesAndListsAreStrict) {
  Json doc = parse(R"({"c": "blue", "bad": "green", "l": ["a", "b"], "mixed": ["a", 1]})");
  EXPECT_EQ(caseField(doc, "c", kColours, Colour::red), Colour::blue);
  EXPECT_EQ(caseField(doc, "none", kColours, Colour::red), Colour::red);
  EXPECT_THROW(caseField(doc, "bad", kColours, Colour::red), DecodeError);
  EXPECT_EQ(stringList(doc["l"], "l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW(stringList(doc["mixed"], "mixed"), DecodeError);
  EXPECT_EQ(rawOfCase(kColours, Colour::red), "red");
}

TEST(JsonDump, SortedPrettyAndNeverNonFinite) {
  Json doc = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", "ü"}}}};
  EXPECT_EQ(dump(doc), "{\n  \"alpha\": {\n    \"a\": \"ü\",\n    \"b\": true\n  },\n  \"zeta\": 1\n}\n");
  EXPECT_EQ(dump(doc), dump(parse(dump(doc))));
  Json bad = {{"x", {1.0, std::numeric_limits<double>::quiet_NaN()}}};
  EXPECT_THROW(dump(bad), EncodeError);
  EXPECT_THROW(dump(Json(std::numeric_limits<double>::infinity())), EncodeError);
}

TEST(JsonParse, MalformedTextIsADecodeError) {
  EXPECT_THROW(parse("{\"a\": "), DecodeError);
  EXPECT_THROW(parse(""), DecodeError);
}

TEST(JsonTypes, UuidAndDateFields) {
  Json doc = parse(R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "at": "2026-03-01T09:30:00Z",
                       "badId": "nope", "badAt": "yesterday"})");
  EXPECT_EQ(requiredField<Uuid>(doc, "id").str(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(formatIsoDate(requiredField<TimePoint>(doc, "at")), "2026-03-01T09:30:00Z");
  EXPECT_THROW(requiredField<Uuid>(doc, "badId"), DecodeError);
  EXPECT_THROW(requiredField<TimePoint>(doc, "badAt"), DecodeError);
}

}  // namespace
}  // namespace murvel::json
