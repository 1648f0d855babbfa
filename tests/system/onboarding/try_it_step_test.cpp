// The first-run wizard's try-it step in the real application on the X11 desktop of
// scripts/test-env: the wizard is walked to its last step over AT-SPI, the hotkey is held
// through XTest while speech goes into the private PulseAudio pipe microphone, and the
// dictation is pasted by the real injector into the wizard's own focused practice field
// (or, with automatic pasting off, put there by the step), while the step's button follows
// the phase.
//
// Before any Qt header: GLib's headers use names that Qt defines as macros.
#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/atspi/a11y_status.h"
#include "platform/x11/active_window.h"
#include "platform/x11/session.h"
#include "runtime/hub/fake_hub.h"
#include "system/app_under_test.h"
#include "system/desktop/test_window_process.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A reference that gives its accessible back.
struct Ref {
  AtspiAccessible* p = nullptr;
  Ref() = default;
  explicit Ref(AtspiAccessible* a) : p(a) {}
  Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Ref() {
    if (p) g_object_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};

std::string nameOf(AtspiAccessible* a) {
  gchar* n = atspi_accessible_get_name(a, nullptr);
  std::string s = n ? n : "";
  g_free(n);
  return s;
}

bool showing(AtspiAccessible* a) {
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  const bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states) g_object_unref(states);
  return shown;
}

bool focused(AtspiAccessible* a) {
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  const bool has = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
  if (states) g_object_unref(states);
  return has;
}

// The application's root on the accessibility bus.
Ref applicationOf(qint64 pid) {
  Ref desktop(atspi_get_desktop(0));
  const int n = atspi_accessible_get_child_count(desktop.p, nullptr);
  for (int i = 0; i < n; ++i) {
    Ref app(atspi_accessible_get_child_at_index(desktop.p, i, nullptr));
    if (app && atspi_accessible_get_process_id(app.p, nullptr) == static_cast<guint>(pid)) return app;
  }
  return {};
}

// The first shown accessible below `root`, depth first, that `match` accepts.
Ref findShown(AtspiAccessible* root, const std::function<bool(AtspiAccessible*)>& match, int depth = 0) {
  if (depth > 40) return {};
  const int n = atspi_accessible_get_child_count(root, nullptr);
  for (int i = 0; i < n; ++i) {
    Ref child(atspi_accessible_get_child_at_index(root, i, nullptr));
    if (!child || !showing(child.p)) continue;
    if (match(child.p)) return child;
    if (Ref below = findShown(child.p, match, depth + 1)) return below;
  }
  return {};
}

Ref findNamed(qint64 pid, AtspiRole role, const std::string& name) {
  Ref app = applicationOf(pid);
  if (!app) return {};
  return findShown(app.p, [&](AtspiAccessible* a) {
    return atspi_accessible_get_role(a, nullptr) == role && nameOf(a) == name;
  });
}

// Clicks the middle of the shown button with this name with the pointer, as a user does;
// false when there is none.
bool click(qint64 pid, const std::string& name) {
  Ref button = findNamed(pid, ATSPI_ROLE_PUSH_BUTTON, name);
  if (!button) return false;
  AtspiComponent* component = atspi_accessible_get_component_iface(button.p);
  if (!component) return false;
  AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  g_object_unref(component);
  if (!r) return false;
  const std::string cmd = "xdotool mousemove " + std::to_string(r->x + r->width / 2) + " " +
                          std::to_string(r->y + r->height / 2) + " click 1";
  g_free(r);
  return std::system(cmd.c_str()) == 0;
}

bool hasButton(qint64 pid, const std::string& name) { return bool(findNamed(pid, ATSPI_ROLE_PUSH_BUTTON, name)); }

// The name of the first shown accessible (any role) whose name starts with `prefix`;
// empty when there is none.
std::string shownTextStartingWith(qint64 pid, const std::string& prefix) {
  Ref app = applicationOf(pid);
  if (!app) return {};
  Ref found = findShown(app.p, [&](AtspiAccessible* a) { return nameOf(a).starts_with(prefix); });
  return found ? nameOf(found.p) : std::string();
}

// The try-it step's button, which follows the phase: "Stoppen" while recording, else
// "Per Klick testen"; empty when neither is shown.
std::string tryItButton(qint64 pid) {
  for (const char* title : {"Stoppen", "Per Klick testen"})
    if (hasButton(pid, title)) return title;
  return {};
}

// The shown accessibles of the application, one a line, for a failure's message.
void dumpShown(AtspiAccessible* root, std::string& out, int depth = 0) {
  if (depth > 40) return;
  const int n = atspi_accessible_get_child_count(root, nullptr);
  for (int i = 0; i < n; ++i) {
    Ref child(atspi_accessible_get_child_at_index(root, i, nullptr));
    if (!child || !showing(child.p)) continue;
    gchar* role = atspi_accessible_get_role_name(child.p, nullptr);
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + (role ? role : "?") + " \"" + nameOf(child.p) + "\"" +
           (focused(child.p) ? " focused" : "") + "\n";
    g_free(role);
    dumpShown(child.p, out, depth + 1);
  }
}

std::string shownTree(qint64 pid) {
  Ref app = applicationOf(pid);
  if (!app) return "(the application is not on the accessibility bus)";
  std::string out;
  dumpShown(app.p, out);
  return out;
}

bool isActive(qint64 pid) {
  auto reader = x11::ActiveWindowReader::open();
  if (!reader) return false;
  auto w = reader->activeWindow();
  return w && w->pid == pid;
}

// The text of the application's focused text field; nothing when no field has the focus.
std::optional<std::string> focusedText(qint64 pid) {
  Ref app = applicationOf(pid);
  if (!app) return std::nullopt;
  Ref field = findShown(app.p, [](AtspiAccessible* a) {
    return atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_TEXT && focused(a);
  });
  if (!field) return std::nullopt;
  AtspiText* text = atspi_accessible_get_text_iface(field.p);
  if (!text) return std::nullopt;
  gchar* all = atspi_text_get_text(text, 0, -1, nullptr);
  g_object_unref(text);
  if (!all) return std::nullopt;
  std::string out = all;
  g_free(all);
  return out;
}

// One hotkey dictation on the try-it step, automatic pasting on or off. With it on, the
// result is pasted at the cursor after text typed into the field; with it off, the step
// itself puts the result in place of the field's whole text.
void dictateOnTheTryItStep(bool autoPaste) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  if (!testing::MicrophoneFeed::pipe()) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  ASSERT_TRUE(fs::exists(testing::AppHome::tinySpeechModel())) << testing::AppHome::tinySpeechModel();
  atspi_init();
  testing::guiApp();

  // A first start: the wizard is due, the speech model is on disk, the refinement is the
  // rule-based clean-up.
  testing::AppHome home(autoPaste ? "tryit-paste" : "tryit-nopaste");
  home.installSpeechModel();
  {
    MurvelWorkspaceData w = testing::AppHome::testWorkspace();
    w.settings.hasCompletedOnboarding = false;
    w.settings.language = LanguagePreference::german;
    w.settings.enableLiveStreamingInsert = false;
    w.settings.autoPaste = autoPaste;
    ASSERT_EQ(w.settings.hotkey, HotkeyChoice::rightOption);
    ASSERT_TRUE(home.saveWorkspace(w));
  }

  testing::HomeProcess murvel(home, {testing::HomeProcess::murvel()}, "murvel.log",
                              {{"HOME", home.path().string()}});
  ASSERT_GT(murvel.pid(), 0);
  const qint64 pid = murvel.pid();
  auto console = [&] { return home.output(); };

  // Welcome, permissions, models: every step can be passed. A pause between the clicks
  // keeps them from making a double click.
  ASSERT_TRUE(testing::waitUntil([&] { return isActive(pid) && hasButton(pid, "Los geht’s"); }, 30s))
      << console() << shownTree(pid);
  ASSERT_TRUE(click(pid, "Los geht’s"));
  ASSERT_TRUE(testing::waitUntil([&] { return hasButton(pid, "Weiter"); }, 10s)) << shownTree(pid);
  ASSERT_TRUE(click(pid, "Weiter"));
  testing::spinEvents(800ms);
  ASSERT_TRUE(click(pid, "Weiter"));

  // The try-it step: ready, the empty practice field focused in the active window, so
  // that the paste lands in it.
  ASSERT_TRUE(testing::waitUntil([&] { return hasButton(pid, "Murvel öffnen"); }, 10s)) << shownTree(pid);
  EXPECT_EQ(tryItButton(pid), "Per Klick testen") << shownTree(pid);
  ASSERT_TRUE(isActive(pid));
  std::optional<std::string> field;
  ASSERT_TRUE(testing::waitUntil([&] { return (field = focusedText(pid)).has_value(); }, 10s))
      << "the practice field has no focus\n" << shownTree(pid);
  EXPECT_EQ(*field, "");
  // Something of the user's own in the field: a paste inserts at the cursor, a result
  // that was not pasted replaces the whole field.
  ASSERT_EQ(std::system("xdotool type --delay 30 'Notiz: '"), 0);
  ASSERT_TRUE(testing::waitUntil([&] { return focusedText(pid) == std::optional<std::string>("Notiz: "); }, 10s))
      << focusedText(pid).value_or("(no focused field)");
  // The speech model is loaded once the start-up has run.
  testing::spinEvents(2s);

  const std::string pcm = testing::pcmOf(testing::AppHome::reference() / "wav" / "de-short-hallo.wav") +
                          testing::silence(1.0);
  ASSERT_GT(pcm.size(), 16000u * 2);
  std::vector<std::string> seen{tryItButton(pid)};
  auto note = [&] {
    const std::string s = tryItButton(pid);
    if (!s.empty() && s != seen.back()) seen.push_back(s);
  };
  ASSERT_EQ(std::system("xdotool keydown 108"), 0);
  testing::spinEvents(400ms);  // a suspended microphone takes a moment to start
  {
    testing::MicrophoneFeed feed(pcm, true);
    while (!feed.written()) {
      note();
      testing::spinEvents(50ms);
    }
  }
  testing::spinEvents(300ms);
  ASSERT_EQ(std::system("xdotool keyup 108"), 0);

  // The record is saved once the pipeline is done; then the field holds the result.
  MurvelWorkspaceData saved;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        note();
        saved = home.savedWorkspace();
        return !saved.history.empty();
      },
      60s))
      << console();
  const std::string finalText = saved.history.front().finalText;
  ASSERT_FALSE(finalText.empty());
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        note();
        field = focusedText(pid);
        if (!field) return false;
        return autoPaste ? field->starts_with("Notiz:") && field->ends_with(finalText) : *field == finalText;
      },
      10s))
      << "the practice field holds \"" << field.value_or("(no focused field)") << "\", the record \"" << finalText
      << "\"";
  note();
  // Ready, recording while the hotkey is held, ready again once the recording ended.
  EXPECT_EQ(seen, (std::vector<std::string>{"Per Klick testen", "Stoppen", "Per Klick testen"}));
  // Nothing ends the step by itself: the wizard is still on its last step.
  EXPECT_TRUE(hasButton(pid, "Murvel öffnen"));
  EXPECT_FALSE(home.savedWorkspace().settings.hasCompletedOnboarding);
}

TEST(OnboardingTryIt, AHotkeyDictationIsPastedIntoThePracticeFieldAndTheButtonFollowsThePhase) {
  dictateOnTheTryItStep(true);
}

TEST(OnboardingTryIt, WithoutAutomaticPastingTheResultReplacesThePracticeText) {
  dictateOnTheTryItStep(false);
}

// A first start with the wizard due and no speech model on disk.
struct FreshStart {
  explicit FreshStart(const std::string& name, testing::HomeProcess::Environment extra = {}) : home(name) {
    MurvelWorkspaceData w = testing::AppHome::testWorkspace();
    w.settings.hasCompletedOnboarding = false;
    w.settings.language = LanguagePreference::german;
    w.settings.enableLiveStreamingInsert = false;
    EXPECT_TRUE(home.saveWorkspace(w));
    extra.push_back({"HOME", home.path().string()});
    murvel = std::make_unique<testing::HomeProcess>(home, std::vector<std::string>{testing::HomeProcess::murvel()},
                                                    "murvel.log", extra);
  }
  qint64 pid() const { return murvel->pid(); }
  testing::AppHome home;
  std::unique_ptr<testing::HomeProcess> murvel;
};

void skipOutsideTheTestDesktop() {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
}

// No network for the pinned model: the model step says why in German, whole, and offers
// a retry; the speech model comes from the hub that HF_ENDPOINT names, like the chat
// models, and the pin still decides what is taken from it.
TEST(OnboardingModels, AFailedSpeechDownloadSaysWhyAndTriesAgain) {
  skipOutsideTheTestDesktop();
  if (IsSkipped()) return;
  atspi_init();
  testing::guiApp();
  auto hubServer = std::make_unique<hub::testing::FakeHub>();
  hub::testing::FakeRepo repo;
  repo.commit = "35156454d1a39de06863303dd209fd2bed6ee079";
  repo.files["ggml-parakeet-tdt-0.6b-v3-q8_0.bin"].content = "not the pinned model";
  hubServer->put("ggml-org/parakeet-GGUF", repo);
  FreshStart start("models-download", {{"HF_ENDPOINT", hubServer->endpoint()}});
  const qint64 pid = start.pid();
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(testing::waitUntil([&] { return isActive(pid) && hasButton(pid, "Los geht’s"); }, 30s))
      << start.home.output() << shownTree(pid);
  ASSERT_TRUE(click(pid, "Los geht’s"));
  ASSERT_TRUE(testing::waitUntil([&] { return hasButton(pid, "Weiter"); }, 10s)) << shownTree(pid);
  ASSERT_TRUE(click(pid, "Weiter"));
  ASSERT_TRUE(testing::waitUntil([&] { return hasButton(pid, "Laden"); }, 10s)) << shownTree(pid);
  // The speech model's row comes first.
  ASSERT_TRUE(click(pid, "Laden"));

  // The mirror was asked, and its file is not the pinned one: refused, and said so.
  std::string failure;
  ASSERT_TRUE(testing::waitUntil(
      [&] { return !(failure = shownTextStartingWith(pid, "Download fehlgeschlagen: ")).empty(); }, 60s))
      << start.home.output() << shownTree(pid);
  EXPECT_NE(failure.find("ggml-parakeet-tdt-0.6b-v3-q8_0.bin"), std::string::npos) << failure;
  EXPECT_TRUE(hasButton(pid, "Erneut versuchen")) << shownTree(pid);
  EXPECT_EQ(hubServer->downloads(), 0);

  // The mirror is gone: the retry ends in a connection failure, in German.
  hubServer.reset();
  ASSERT_TRUE(click(pid, "Erneut versuchen"));
  std::string second;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        second = shownTextStartingWith(pid, "Download fehlgeschlagen: ");
        return !second.empty() && second != failure;
      },
      60s))
      << shownTree(pid);
  EXPECT_TRUE(second.starts_with("Download fehlgeschlagen: Keine ")) << second;
  EXPECT_EQ(second.find("Couldn't"), std::string::npos) << second;
  EXPECT_TRUE(hasButton(pid, "Erneut versuchen"));
}

// No speech model: the try-it step does not claim to be ready, the press says so in the
// HUD, and the recording is kept in the history with its audio instead of being lost.
TEST(OnboardingTryIt, WithoutASpeechModelTheRecordingIsKept) {
  skipOutsideTheTestDesktop();
  if (IsSkipped()) return;
  if (!testing::MicrophoneFeed::pipe()) GTEST_SKIP() << "no microphone pipe (run in scripts/test-env)";
  atspi_init();
  testing::guiApp();
  // No hub to fetch from: nothing can arrive by itself.
  FreshStart start("tryit-nomodel", {{"HF_ENDPOINT", "http://127.0.0.1:1"}});
  const qint64 pid = start.pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testing::waitUntil([&] { return isActive(pid) && hasButton(pid, "Los geht’s"); }, 30s))
      << start.home.output() << shownTree(pid);
  ASSERT_TRUE(click(pid, "Los geht’s"));
  ASSERT_TRUE(testing::waitUntil([&] { return hasButton(pid, "Weiter"); }, 10s)) << shownTree(pid);
  ASSERT_TRUE(click(pid, "Weiter"));
  testing::spinEvents(800ms);
  ASSERT_TRUE(click(pid, "Weiter"));
  ASSERT_TRUE(testing::waitUntil([&] { return hasButton(pid, "Murvel öffnen"); }, 10s)) << shownTree(pid);
  EXPECT_TRUE(testing::waitUntil([&] { return !shownTextStartingWith(pid, "→ SPRACHMODELL FEHLT").empty(); }, 10s))
      << shownTree(pid);
  EXPECT_TRUE(shownTextStartingWith(pid, "→ BEREIT").empty()) << shownTree(pid);

  const std::string pcm =
      testing::pcmOf(testing::AppHome::reference() / "wav" / "de-short-hallo.wav") + testing::silence(1.0);
  bool pressSaidSo = false;
  ASSERT_EQ(std::system("xdotool keydown 108"), 0);
  testing::spinEvents(400ms);
  {
    testing::MicrophoneFeed feed(pcm, true);
    while (!feed.written()) {
      pressSaidSo |= !shownTextStartingWith(pid, "OHNE SPRACHMODELL").empty();
      testing::spinEvents(50ms);
    }
  }
  testing::spinEvents(300ms);
  ASSERT_EQ(std::system("xdotool keyup 108"), 0);
  EXPECT_TRUE(pressSaidSo) << "the HUD did not say at the press that the model is missing";

  MurvelWorkspaceData saved;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        saved = start.home.savedWorkspace();
        return !saved.history.empty();
      },
      60s))
      << start.home.output();
  const DictationRecord& record = saved.history.front();
  EXPECT_EQ(record.finalText, "");
  EXPECT_GT(record.audioDurationSeconds, 1.0);
  ASSERT_TRUE(record.audioFileName);
  bool audioKept = false;
  for (const auto& entry : fs::recursive_directory_iterator(start.home.path()))
    audioKept |= entry.path().filename() == *record.audioFileName && fs::file_size(entry.path()) > 16000;
  EXPECT_TRUE(audioKept) << *record.audioFileName;
  EXPECT_TRUE(testing::waitUntil(
      [&] { return !shownTextStartingWith(pid, "Kein Sprachmodell – Aufnahme im Verlauf gesichert").empty(); }, 10s));
}

}  // namespace
}  // namespace murvel
