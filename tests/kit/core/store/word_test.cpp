#include <gtest/gtest.h>

#include "kit/core/store/records.h"

namespace quorvin {
namespace {

namespace json = murvel::json;

TEST(Word, RoundTripsAndLeavesOutUnsetOptionals) {
  Word w;
  w.id = *murvel::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  w.text = "Kubernetes";
  w.fromContacts = true;
  json::Json j = w.toJson();
  EXPECT_EQ(j.dump(), R"({"fromContacts":true,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"Kubernetes"})");
  EXPECT_EQ(Word::fromJson(j), w);
  w.heard = "kuber netis";
  w.addedAt = *murvel::parseIsoDate("2024-01-10T08:00:00Z");
  j = w.toJson();
  EXPECT_EQ(j.at("addedAt"), "2024-01-10T08:00:00Z");
  EXPECT_EQ(Word::fromJson(j), w);
}

TEST(Word, DecodesStrictly) {
  const char* bad[] = {
      R"({"text":"a","fromContacts":false})",
      R"({"id":"nope","text":"a","fromContacts":false})",
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","fromContacts":false})",
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a"})",
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","fromContacts":"yes"})",
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","fromContacts":false,"addedAt":"gestern"})",
      R"([])",
  };
  for (const char* b : bad) EXPECT_THROW(Word::fromJson(json::parse(b)), json::DecodeError) << b;
  Word w = Word::fromJson(json::parse(
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","fromContacts":false,"heard":null,"extra":1})"));
  EXPECT_FALSE(w.heard);
}

}  // namespace
}  // namespace quorvin
