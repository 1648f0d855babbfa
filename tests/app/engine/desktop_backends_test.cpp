// The back ends of a Wayland session that has no way to set the clipboard from the
// background (GNOME without the remote-desktop opt-in): its clipboard refuses the text, so
// a dictation that the field does not take either is never reported as copied.
#include "app/engine/desktop_backends.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/engine/text_injector.h"
#include "platform/gnome/mutter_remote_desktop.h"
#include "platform/wayland/layer_shell_hud.h"
#include "platform/wayland/wlr_client.h"

namespace murvel {
namespace {

desktop::SessionInfo gnomeOnWayland() {
  return desktop::SessionInfo::from("wayland-0", "wayland", nullptr, "GNOME");
}

// The AT-SPI insertion as the injector sees it: writes into the field, or fails.
struct FieldInserter : desktop::TextInserter {
  bool works = false;
  std::vector<std::string> inserted;
  bool post(desktop::PasteChord) override { return false; }
  bool insertsText() const override { return true; }
  bool insert(const std::string& text) override {
    if (works) inserted.push_back(text);
    return works;
  }
};

struct Keystroke : desktop::TextInserter {
  int posted = 0;
  bool post(desktop::PasteChord) override {
    ++posted;
    return true;
  }
};

struct TrustedFocus : TextInjector::Focus {
  bool isTrusted() override { return true; }
  bool isFocusedElementSecureField() override { return false; }
};

TEST(DesktopBackends, WaylandWithoutClipboardBackEndRefusesTheClipboard) {
  desktop::BackendChoice choice;
  choice.paste = desktop::PasteBackend::none;
  choice.clipboard = desktop::ClipboardBackend::none;
  DesktopBackends backends(gnomeOnWayland(), choice);
  const std::shared_ptr<desktop::ClipboardGuard> clipboard = backends.clipboard();
  ASSERT_TRUE(clipboard);
  EXPECT_EQ(clipboard, backends.clipboard()) << "one guard for the whole run";
  EXPECT_FALSE(clipboard->setText("Hallo"));
  EXPECT_TRUE(clipboard->snapshot().empty());
  const uint64_t count = clipboard->changeCount();
  clipboard->restore({{{"text/plain", "vorher"}}});
  EXPECT_EQ(clipboard->changeCount(), count);
}

TEST(DesktopBackends, WaylandWithoutClipboardEndsInTheHistoryOnlyWhenTheFieldRefusesToo) {
  struct Case {
    const char* name;
    bool writesTheField;  // AT-SPI insertion; else a paste keystroke
    bool fieldTakesIt;
    bool autoPaste;
    InsertionOutcome outcome;
  };
  using O = InsertionOutcome;
  const Case cases[] = {
      {"AT-SPI inserted it", true, true, true, O::pasted},
      {"AT-SPI refused", true, false, true, O::notPlaced},
      {"auto-paste off", true, true, false, O::notPlaced},
      {"a paste keystroke with nothing to paste", false, false, true, O::notPlaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::BackendChoice choice;
    choice.paste = desktop::PasteBackend::none;
    choice.clipboard = desktop::ClipboardBackend::none;
    DesktopBackends backends(gnomeOnWayland(), choice);
    auto field = std::make_shared<FieldInserter>();
    field->works = c.fieldTakesIt;
    auto keystroke = std::make_shared<Keystroke>();
    std::shared_ptr<desktop::TextInserter> inserter = keystroke;
    if (c.writesTheField) inserter = field;
    int restores = 0;
    TextInjector injector(backends.clipboard(), inserter, std::make_shared<TrustedFocus>(),
                          [&](std::chrono::milliseconds, std::function<void()>) { ++restores; });
    EXPECT_EQ(injector.inject("Grüße", c.autoPaste, true), c.outcome);
    EXPECT_EQ(keystroke->posted, 0) << "a paste would insert whatever the clipboard held";
    EXPECT_EQ(field->inserted.size(), c.outcome == O::pasted ? 1u : 0u);
    EXPECT_EQ(restores, 0);
  }
}

}  // namespace
}  // namespace murvel
