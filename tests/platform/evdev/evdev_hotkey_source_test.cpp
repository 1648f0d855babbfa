// The evdev hotkey source on a scratch folder of named pipes that carry input_event
// records, as device nodes would: which keys reach the sink, the folder's devices as they
// come and go, and the reasons it gives when it cannot read a keyboard.
#include "platform/evdev/evdev_hotkey_source.h"

#include <linux/input.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/evdev/scratch_input.h"

namespace murvel::evdev {
namespace {

namespace fs = std::filesystem;
using desktop::HotkeyKey;

class RecordingSink : public desktop::HotkeySink {
public:
  void hotkeyChanged(bool press, std::chrono::milliseconds time) override {
    calls.push_back((press ? "down@" : "up@") + std::to_string(time.count()));
  }
  void keyDown(const desktop::KeyDown& k, std::chrono::milliseconds time) override {
    std::string what = k.isEscape ? "esc" : k.isSpace ? "space" : "other";
    if (k.ctrlAndAltOnly) what += "+ctrlalt";
    calls.push_back(what + "@" + std::to_string(time.count()));
  }
  std::vector<std::string> calls;
};

// Accepts every node but the names in `rejected` (pipes are not keyboards to the real probe).
KeyboardProbe acceptingBut(const std::set<std::string>* rejected) {
  return [rejected](int fd) {
    const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    return !rejected || rejected->count(target.filename().string()) == 0;
  };
}

EvdevHotkeySource::Options options(const ScratchInput& input, const std::set<std::string>* rejected = nullptr) {
  EvdevHotkeySource::Options o;
  o.folder = input.folder();
  o.isKeyboard = acceptingBut(rejected);
  o.now = [] { return std::chrono::milliseconds{9999}; };
  return o;
}

TEST(EvdevHotkeySource, PassesOnlyTheHotkeyEscapeAndCtrlAltSpace) {
  constexpr uint16_t KEY_A_ = KEY_A;
  struct Case {
    const char* what;
    HotkeyKey key;
    std::vector<Record> records;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"a hold of right Alt, its repeats dropped",
       HotkeyKey::rightAlt,
       {key(KEY_RIGHTALT, 1, 1000), report(), key(KEY_RIGHTALT, 2, 1500), key(KEY_RIGHTALT, 2, 1540),
        key(KEY_RIGHTALT, 0, 2000), report()},
       {"down@1000", "up@2000"}},
      {"a double tap",
       HotkeyKey::rightAlt,
       {key(KEY_RIGHTALT, 1, 100), key(KEY_RIGHTALT, 0, 200), key(KEY_RIGHTALT, 1, 400), key(KEY_RIGHTALT, 0, 480)},
       {"down@100", "up@200", "down@400", "up@480"}},
      {"typing and the other modifiers never arrive",
       HotkeyKey::rightAlt,
       {key(KEY_A_, 1, 10), key(KEY_A_, 0, 20), key(KEY_LEFTALT, 1, 30), key(KEY_LEFTALT, 0, 40),
        key(KEY_RIGHTCTRL, 1, 50), key(KEY_RIGHTCTRL, 0, 60), key(KEY_SPACE, 1, 70), key(KEY_ENTER, 1, 80)},
       {}},
      {"a key during the hold goes on as some key (AltGr+Q), a modifier or its repeat does not",
       HotkeyKey::rightAlt,
       {key(KEY_RIGHTALT, 1, 100), key(KEY_LEFTSHIFT, 1, 110), key(KEY_Q, 1, 120), key(KEY_Q, 2, 600),
        key(KEY_Q, 0, 650), key(KEY_LEFTSHIFT, 0, 660), key(KEY_RIGHTALT, 0, 700), key(KEY_Q, 1, 800)},
       {"down@100", "other@120", "up@700"}},
      {"Escape goes on when pressed, not when it repeats or comes up",
       HotkeyKey::rightCtrl,
       {key(KEY_ESC, 1, 10), key(KEY_ESC, 2, 500), key(KEY_ESC, 0, 600)},
       {"esc@10"}},
      {"right Ctrl and right Super are the hotkey when chosen",
       HotkeyKey::rightSuper,
       {key(KEY_RIGHTCTRL, 1, 10), key(KEY_RIGHTCTRL, 0, 20), key(KEY_RIGHTMETA, 1, 30), key(KEY_RIGHTMETA, 0, 40)},
       {"down@30", "up@40"}},
      {"Ctrl+Alt+Space with either Ctrl and either Alt",
       HotkeyKey::ctrlAltSpace,
       {key(KEY_LEFTCTRL, 1, 10), key(KEY_RIGHTALT, 1, 20), key(KEY_SPACE, 1, 30), key(KEY_SPACE, 2, 300),
        key(KEY_SPACE, 0, 310), key(KEY_RIGHTALT, 0, 320), key(KEY_LEFTCTRL, 0, 330)},
       {"space+ctrlalt@30"}},
      {"Space alone, with Ctrl only, or with Shift too is nothing; Escape still is",
       HotkeyKey::ctrlAltSpace,
       {key(KEY_SPACE, 1, 10), key(KEY_SPACE, 0, 15), key(KEY_RIGHTCTRL, 1, 20), key(KEY_SPACE, 1, 30),
        key(KEY_SPACE, 0, 35), key(KEY_LEFTALT, 1, 40), key(KEY_LEFTSHIFT, 1, 50), key(KEY_SPACE, 1, 60),
        key(KEY_SPACE, 0, 65), key(KEY_ESC, 1, 70)},
       {"esc@70"}},
      {"with Ctrl+Alt+Space chosen, right Alt is no hotkey of its own",
       HotkeyKey::ctrlAltSpace,
       {key(KEY_RIGHTALT, 1, 10), key(KEY_RIGHTALT, 0, 20)},
       {}},
      {"records the kernel dropped: a hold whose state cannot be read again is let go",
       HotkeyKey::rightAlt,
       {key(KEY_RIGHTALT, 1, 1000), report(), dropped(), key(KEY_RIGHTALT, 0, 1200), key(KEY_RIGHTALT, 1, 1300),
        report(), key(KEY_RIGHTALT, 1, 2000), report()},
       {"down@1000", "up@9999", "down@2000"}},
      {"after a drop nothing counts until the next report",
       HotkeyKey::rightAlt,
       {dropped(), key(KEY_ESC, 1, 10), key(KEY_RIGHTALT, 1, 20), report(), key(KEY_ESC, 1, 30)},
       {"esc@30"}},
  };
  for (const auto& c : cases) {
    ScratchInput input;
    input.plug("event0");
    EvdevHotkeySource source(options(input));
    RecordingSink sink;
    ASSERT_EQ(source.start(c.key, sink), std::nullopt) << c.what;
    input.send("event0", c.records);
    source.dispatch();
    EXPECT_EQ(sink.calls, c.expect) << c.what;
  }
}

TEST(EvdevHotkeySource, JoinsRecordsSplitAcrossReads) {
  ScratchInput input;
  input.plug("event0");
  EvdevHotkeySource source(options(input));
  RecordingSink sink;
  ASSERT_EQ(source.start(HotkeyKey::rightAlt, sink), std::nullopt);
  const std::string bytes = bytesOf({key(KEY_RIGHTALT, 1, 1000), key(KEY_RIGHTALT, 0, 1400)});
  input.send("event0", bytes.substr(0, 10));
  source.dispatch();
  EXPECT_TRUE(sink.calls.empty());
  input.send("event0", bytes.substr(10, sizeof(input_event) + 3));
  source.dispatch();
  EXPECT_EQ(sink.calls, std::vector<std::string>{"down@1000"});
  input.send("event0", bytes.substr(10 + sizeof(input_event) + 3));
  source.dispatch();
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"down@1000", "up@1400"}));
}

TEST(EvdevHotkeySource, ReadsEveryKeyboardAsOne) {
  ScratchInput input;
  input.plug("event0");
  input.plug("event1");
  EvdevHotkeySource source(options(input));
  RecordingSink sink;
  ASSERT_EQ(source.start(HotkeyKey::rightAlt, sink), std::nullopt);
  // Held on both: up only once neither holds it.
  input.send("event0", {key(KEY_RIGHTALT, 1, 100)});
  source.dispatch();
  input.send("event1", {key(KEY_RIGHTALT, 1, 150)});
  source.dispatch();
  input.send("event0", {key(KEY_RIGHTALT, 0, 200)});
  source.dispatch();
  EXPECT_EQ(sink.calls, std::vector<std::string>{"down@100"});
  input.send("event1", {key(KEY_RIGHTALT, 0, 250)});
  source.dispatch();
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"down@100", "up@250"}));
}

TEST(EvdevHotkeySource, FollowsKeyboardsPluggedInAndOut) {
  ScratchInput input;
  input.plug("event0");
  EvdevHotkeySource source(options(input));
  RecordingSink sink;
  ASSERT_EQ(source.start(HotkeyKey::rightAlt, sink), std::nullopt);
  EXPECT_EQ(source.openDevices(), std::vector<std::string>{"event0"});

  input.plug("event4");
  source.dispatch();
  EXPECT_EQ(source.openDevices(), (std::vector<std::string>{"event0", "event4"}));
  input.send("event4", {key(KEY_RIGHTALT, 1, 100)});
  source.dispatch();
  EXPECT_EQ(sink.calls, std::vector<std::string>{"down@100"});

  // Pulled out with the hotkey down: the hold ends, on the source's clock.
  input.unplug("event4");
  source.dispatch();
  EXPECT_EQ(source.openDevices(), std::vector<std::string>{"event0"});
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"down@100", "up@9999"}));

  // A node whose reading end sees it end is gone as well.
  input.send("event0", {key(KEY_RIGHTALT, 1, 200)});
  input.hangUp("event0");
  source.dispatch();
  EXPECT_TRUE(source.openDevices().empty());
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"down@100", "up@9999", "down@200", "up@9999"}));

  // With no keyboard left it still watches the folder.
  input.plug("event5");
  source.dispatch();
  EXPECT_EQ(source.openDevices(), std::vector<std::string>{"event5"});
}

TEST(EvdevHotkeySource, OpensOnlyKeyboardEventNodes) {
  ScratchInput input;
  for (const char* name : {"event0", "event7", "event12", "mouse0", "js0", "eventX", "event"}) input.plug(name);
  fs::create_directories(input.folder() / "by-id");
  std::set<std::string> rejected = {"event7"};  // a mouse
  EvdevHotkeySource source(options(input, &rejected));
  RecordingSink sink;
  ASSERT_EQ(source.start(HotkeyKey::rightAlt, sink), std::nullopt);
  EXPECT_EQ(source.openDevices(), (std::vector<std::string>{"event0", "event12"}));

  // A new node that is not ours to read yet is tried again when its owner or mode changes.
  rejected.insert("event3");
  input.plug("event3");
  source.dispatch();
  EXPECT_EQ(source.openDevices(), (std::vector<std::string>{"event0", "event12"}));
  rejected.erase("event3");
  ASSERT_EQ(chmod((input.folder() / "event3").c_str(), 0660), 0);
  source.dispatch();
  EXPECT_EQ(source.openDevices(), (std::vector<std::string>{"event0", "event12", "event3"}));

  EXPECT_TRUE(isEventNodeName("event0"));
  for (const char* name : {"event", "eventX", "event1a", "mouse0", "xevent1", ""}) EXPECT_FALSE(isEventNodeName(name)) << name;
}

TEST(EvdevHotkeySource, SaysWhyWhenNoKeyboardCanBeRead) {
  RecordingSink sink;
  {
    EvdevHotkeySource::Options o;
    o.folder = fs::temp_directory_path() / ("murvel-evdev-missing-" + Uuid::random().str());
    EvdevHotkeySource source(o);
    const auto why = source.start(HotkeyKey::rightAlt, sink);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("nicht lesen"), std::string::npos) << *why;
    EXPECT_EQ(source.fd(), -1);
  }
  ScratchInput input;
  {
    EvdevHotkeySource source(options(input));
    const auto why = source.start(HotkeyKey::rightAlt, sink);
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, "Murvel kann keine Tastatur unter " + input.folder().string() +
                        " lesen. Tritt der Gruppe „input“ bei, dann melde dich ab und wieder an.");
    EXPECT_EQ(source.fd(), -1);
  }
  // The real probe takes no pipe for a keyboard.
  input.plug("event0");
  EvdevHotkeySource::Options o;
  o.folder = input.folder();
  EvdevHotkeySource source(o);
  EXPECT_TRUE(source.start(HotkeyKey::rightAlt, sink));
  EXPECT_TRUE(sink.calls.empty());
}

TEST(EvdevHotkeySource, TheTrialLooksForAReadableKeyboard) {
  ScratchInput input;
  const auto accept = acceptingBut(nullptr);
  EXPECT_FALSE(keyboardReadable(input.folder(), accept));
  input.plug("mouse0");
  EXPECT_FALSE(keyboardReadable(input.folder(), accept));
  input.plug("event2");
  EXPECT_TRUE(keyboardReadable(input.folder(), accept));
  EXPECT_FALSE(keyboardReadable(input.folder())) << "a pipe is no keyboard";
  EXPECT_FALSE(keyboardReadable(input.folder() / "missing", accept));
}

}  // namespace
}  // namespace murvel::evdev
