#include "platform/portal/remote_desktop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_restore_token_store.h"

namespace murvel::portal {
namespace {

using desktop::DesktopFamily;

std::optional<std::string> stringOption(const Options& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  return std::get<std::string>(it->second);
}

std::optional<uint32_t> numberOption(const Options& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  return std::get<uint32_t>(it->second);
}

TEST(RemoteDesktopTokens, DeviceSelectionAsksToPersistOnlyFromVersionTwo) {
  struct Case {
    uint32_t version;
    std::optional<std::string> stored;
    std::optional<uint32_t> persist;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {1, std::nullopt, std::nullopt, std::nullopt},
      {1, "alt", std::nullopt, std::nullopt},
      {2, std::nullopt, 2u, std::nullopt},
      {2, "", 2u, std::nullopt},
      {2, "alt", 2u, "alt"},
      {3, "alt", 2u, "alt"},
  };
  for (const Case& c : cases) {
    const Options o = deviceOptions(c.version, c.stored, "t1");
    EXPECT_EQ(numberOption(o, "types"), std::optional<uint32_t>(1u)) << "keyboard only";
    EXPECT_EQ(stringOption(o, "handle_token"), std::optional<std::string>("t1"));
    EXPECT_EQ(numberOption(o, "persist_mode"), c.persist) << c.version;
    EXPECT_EQ(stringOption(o, "restore_token"), c.sent) << c.version << " " << c.stored.value_or("-");
  }
}

TEST(RemoteDesktopTokens, EachGrantedStartReplacesTheKeptTokenFromVersionTwoOn) {
  struct Step {
    uint32_t version;
    uint32_t code;
    std::optional<std::string> returned;
    std::optional<std::string> kept;  // afterwards
  };
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"version 1 keeps nothing", std::nullopt, {{1, 0, "t1", std::nullopt}}},
      {"version 1 leaves an old token alone", "alt", {{1, 0, "t1", "alt"}}},
      {"version 2 keeps the new token", std::nullopt, {{2, 0, "t1", "t1"}}},
      {"each new token replaces the old", "alt", {{2, 0, "t1", "t1"}, {2, 0, "t2", "t2"}}},
      {"a start without a token keeps the old one", "alt", {{2, 0, std::nullopt, "alt"}, {2, 0, "", "alt"}}},
      {"a refusal keeps nothing new", "alt", {{2, 1, "t1", "alt"}, {2, 2, "t2", "alt"}}},
  };
  for (const Case& c : cases) {
    FakeRestoreTokenStore store(c.before);
    for (const Step& s : c.steps) {
      Response r;
      r.code = s.code;
      if (s.returned) r.results.strings["restore_token"] = *s.returned;
      keepToken(s.version, r, store);
      EXPECT_EQ(store.token, s.kept) << c.name;
    }
  }
}

TEST(RemoteDesktopTokens, ConsentIsExplainedWhereTheDesktopMayAsk) {
  struct Case {
    DesktopFamily family;
    uint32_t version;
    bool hasToken;
    bool expect;
  };
  const Case cases[] = {
      {DesktopFamily::gnome, 1, false, true},   // GNOME 43 asks each session
      {DesktopFamily::gnome, 1, true, true},    // a token is never sent to version 1
      {DesktopFamily::gnome, 2, false, true},
      {DesktopFamily::gnome, 2, true, false},
      {DesktopFamily::kde, 1, false, false},    // Plasma 5.27 does not ask host programs
      {DesktopFamily::kde, 2, false, true},     // Plasma 6 asks once
      {DesktopFamily::kde, 2, true, false},
      {DesktopFamily::wlroots, 1, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(consentMayBeAsked(c.family, c.version, c.hasToken), c.expect)
        << static_cast<int>(c.family) << " v" << c.version << " token " << c.hasToken;
  }
}

// A message written with appendOptions reads back with readResults, on a bus that is
// never connected anywhere.
TEST(RemoteDesktopTyping, EachCharacterHasTheKeysymThatTypesIt) {
  struct Case {
    char32_t c;
    std::optional<int> keysym;
  };
  const Case cases[] = {
      {U'a', 0x61},        {U'Z', 0x5a},        {U' ', 0x20},          {U'~', 0x7e},
      {U'\u00e4', 0xe4},   {U'\u00df', 0xdf},   {U'\u00a0', 0xa0},     {U'\n', 0xff0d},
      {U'\t', 0xff09},     {U'\u20ac', 0x10020ac}, {U'\u201e', 0x100201e}, {U'\U0001F600', 0x101f600},
      {U'\r', std::nullopt}, {U'\x7f', std::nullopt}, {U'\x85', std::nullopt}, {0xd800, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keysymForCharacter(c.c), c.keysym) << static_cast<uint32_t>(c.c);
}

TEST(RemoteDesktopTyping, TextBecomesItsKeysymsInOrderWithoutCarriageReturnsOrBrokenBytes) {
  EXPECT_EQ(keysymsForText("Grüße\r\n€"), (std::vector<int>{0x47, 0x72, 0xfc, 0xdf, 0x65, 0xff0d, 0x10020ac}));
  EXPECT_EQ(keysymsForText(std::string("a\xff\xc3") + "b"), (std::vector<int>{0x61, 0x62}));
  EXPECT_TRUE(keysymsForText("").empty());
}

TEST(PortalOptions, WrittenOptionsReadBackAndUnknownTypesAreSkipped) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_new(&bus), 0);
  sd_bus_set_fd(bus, sv[0], sv[0]);
  sd_bus_set_anonymous(bus, 1);
  ASSERT_GE(sd_bus_start(bus), 0);
  sd_bus_message* m = nullptr;
  ASSERT_GE(sd_bus_message_new_signal(bus, &m, "/t", "t.T", "S"), 0);
  const Options options{{"session_handle", std::string("/s/1")},
                        {"devices", 1u},
                        {"clipboard_enabled", true},
                        {"shortcuts", std::vector<ShortcutSpec>{{"a", "Eins", "CTRL+a"}, {"b", "Zwei", ""}}}};
  ASSERT_GE(appendOptions(m, options), 0);
  ASSERT_GE(sd_bus_message_seal(m, 1, 0), 0);
  ASSERT_GE(sd_bus_message_rewind(m, 1), 0);
  Results r;
  ASSERT_GE(readResults(m, r), 0);
  EXPECT_EQ(r.strings, (std::map<std::string, std::string>{{"session_handle", "/s/1"}}));
  EXPECT_EQ(r.numbers, (std::map<std::string, uint32_t>{{"devices", 1u}}));
  EXPECT_EQ(r.shortcutIDs, (std::vector<std::string>{"a", "b"}));
  sd_bus_message_unref(m);
  // Closed without a flush: the other end never finishes the handshake.
  sd_bus_close_unref(bus);
  ::close(sv[1]);
}

}  // namespace
}  // namespace murvel::portal
