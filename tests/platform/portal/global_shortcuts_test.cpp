#include "platform/portal/global_shortcuts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes/fake_hotkey_sink.h"

namespace murvel::portal {
namespace {

using desktop::HotkeyKey;
using namespace std::chrono_literals;

// The portal's signals, one letter each: A Activated, D Deactivated, C the session closed.
// The clock reads 10 ms later at each signal.
std::vector<std::string> filtered(HotkeyKey key, const std::string& signals) {
  desktop::FakeHotkeySink sink;
  std::chrono::milliseconds now{0};
  ShortcutSignalFilter filter(key, sink, [&] { return now; });
  for (char s : signals) {
    now += 10ms;
    if (s == 'A') filter.activated();
    if (s == 'D') filter.deactivated();
    if (s == 'C') filter.closed();
  }
  return sink.events;
}

TEST(ShortcutSignalFilter, OnePressAndOneReleasePerHoldWhateverTheRepeats) {
  struct Case {
    const char* name;
    HotkeyKey key;
    std::string signals;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"a lone modifier: one of each", HotkeyKey::rightAlt, "AD", {"press@10", "release@20"}},
      {"key repeat while held", HotkeyKey::rightCtrl, "AAAAD", {"press@10", "release@50"}},
      {"two holds", HotkeyKey::rightSuper, "AADAD", {"press@10", "release@30", "press@40", "release@50"}},
      {"a release without a press", HotkeyKey::rightAlt, "DAD", {"press@20", "release@30"}},
      {"the session closes while held", HotkeyKey::rightAlt, "AAC", {"press@10", "release@30"}},
      {"closed when nothing is held", HotkeyKey::rightAlt, "ADC", {"press@10", "release@20"}},
      {"the toggle: each press once, releases silent", HotkeyKey::ctrlAltSpace, "AAADAD",
       {"key space+ctrl+alt@10", "key space+ctrl+alt@50"}},
  };
  for (const Case& c : cases) EXPECT_EQ(filtered(c.key, c.signals), c.expect) << c.name;
}

TEST(GlobalShortcutsShortcut, EachKeyHasItsOwnIdsAndTriggers) {
  std::set<std::string> ids;
  size_t count = 0;
  for (HotkeyKey key : {HotkeyKey::rightAlt, HotkeyKey::rightCtrl, HotkeyKey::rightSuper, HotkeyKey::ctrlAltSpace}) {
    for (const ShortcutSpec& s : shortcutsFor(key)) {
      EXPECT_FALSE(s.description.empty()) << s.id;
      EXPECT_FALSE(s.preferredTrigger.empty()) << s.id;
      ids.insert(s.id);
      ++count;
    }
  }
  EXPECT_EQ(ids.size(), count);
  auto triggers = [](HotkeyKey key) {
    std::vector<std::string> out;
    for (const ShortcutSpec& s : shortcutsFor(key)) out.push_back(s.preferredTrigger);
    return out;
  };
  EXPECT_EQ(triggers(HotkeyKey::ctrlAltSpace), std::vector<std::string>{"CTRL+ALT+space"});
  // Right Alt as itself and as AltGr, which it is on a German layout.
  EXPECT_EQ(triggers(HotkeyKey::rightAlt), (std::vector<std::string>{"Alt_R", "ISO_Level3_Shift"}));
}

TEST(GlobalShortcutsShortcut, BindsOnlyWhenTheCreatedSessionLacksTheShortcut) {
  struct Case {
    std::vector<std::string> created;
    bool expect;
  };
  const Case cases[] = {
      {{"dictation-toggle"}, false},
      {{"other", "dictation-toggle"}, false},
      {{}, true},
      {{"dictation-right-alt"}, true},
  };
  for (const Case& c : cases) {
    Results r;
    r.shortcutIDs = c.created;
    EXPECT_EQ(needsBind(r, "dictation-toggle"), c.expect) << c.created.size();
  }
}

}  // namespace
}  // namespace murvel::portal
