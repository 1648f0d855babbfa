// The first-run wizard offscreen on a state with fake services: its text rules as tables,
// the navigation, the permission and model rows, and the try-it step's phase sequence.
#include <QElapsedTimer>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/engine/local_llm_service.h"
#include "app/state/state_fixture.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/onboarding/onboarding_texts.h"
#include "app/ui/onboarding/onboarding_wizard_model.h"
#include "app/ui/page_driver.h"
#include "app/ui/ui_test_support.h"
#include "fakes/fake_llm_runtime.h"

namespace murvel {
namespace {

using uitest::QmlScene;
using Phase = DictationPhase;
using SpeechKind = SpeechModelService::State::Kind;
using EngineKind = llmcore::ModelState::Kind;
using Status = onboarding::ModelRowStatus;

// The scene works on the caller's state, which must therefore outlive it. The step goes into the
// QML source, so the wizard starts there without any clicks.
std::unique_ptr<QmlScene> wizard(MurvelAppState& state, int step = 0) {
  auto scene = std::make_unique<QmlScene>(
      QStringLiteral("import Murvel.Views\nOnboardingSlot { width: 960; height: 640; initialStep: %1 }").arg(step),
      testing::slotFeatures(state, QStringLiteral("OnboardingSlot")));
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. A load
  // error is reported here and the scene is still returned.
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

// Null when the wizard item is not in the scene or holds no such model, so callers assert the
// result before using it.
OnboardingWizardModel* modelOf(const QmlScene& scene) {
  QQuickItem* w = scene.find(QStringLiteral("onboardingWizard"));
  return w ? w->property("model").value<OnboardingWizardModel*>() : nullptr;
}

// One whole dictation through the state, ending pasted or only copied.
void dictate(testing::StateHarness& h, const std::string& text, bool pasted) {
  // The recording, the recognised text and the insertion outcome are set before the start, so that
  // they are in place when the stop asks for them.
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.speech->say(text, 50);
  h.output->injectOutcome = pasted ? InsertionOutcome::pasted : InsertionOutcome::copiedOnly;
  h.state->dictation().startDictation(true);
  h.state->dictation().stopAndProcessDictation();
  // Stopping only leaves the recording phase; the result arrives once the harness has been moved
  // on. Callers can read the done phase directly afterwards.
  h.advance(160);
}

// For results that come at no fixed moment. This runs on real time, unlike the harness's advance,
// and each settle gives the scene a chance to handle what has arrived.
template <class F>
bool waitFor(QmlScene& scene, F&& ready, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!ready() && t.elapsed() < ms) scene.settle(10);
  // Asked once more, so a condition met during the last settle still counts. The callable may
  // therefore run after it was already true and should have no side effects.
  return ready();
}

TEST(OnboardingTexts, StepsCaptionsAndRowStatuses) {
  // Steps count from 0, captions from 1. Going forward stops at 3 and going back stops at 0, so
  // neither leaves the four steps.
  EXPECT_EQ(onboarding::stepCaption(0), "SCHRITT 1 VON 4");
  EXPECT_EQ(onboarding::stepCaption(3), "SCHRITT 4 VON 4");
  EXPECT_EQ(onboarding::nextStep(0), 1);
  EXPECT_EQ(onboarding::nextStep(3), 3);
  EXPECT_EQ(onboarding::previousStep(1), 0);
  EXPECT_EQ(onboarding::previousStep(0), 0);

  // A loading speech model keeps the load button, while a loading engine in the table below gets
  // the spinner. The two mappings differ on purpose here and must not be merged.
  const struct {
    SpeechKind kind;
    Status status;
  } speech[] = {{SpeechKind::ready, Status::ready},        {SpeechKind::downloading, Status::progress},
                {SpeechKind::idle, Status::loadButton},    {SpeechKind::loading, Status::loadButton},
                {SpeechKind::missing, Status::loadButton}, {SpeechKind::failed, Status::failed}};
  for (const auto& c : speech) EXPECT_EQ(onboarding::speechRowStatus(c.kind), c.status) << int(c.kind);

  const struct {
    EngineKind kind;
    Status status;
  } engine[] = {{EngineKind::ready, Status::ready},
                {EngineKind::downloading, Status::progress},
                {EngineKind::loading, Status::spinner},
                {EngineKind::notDownloaded, Status::loadButton},
                {EngineKind::downloadedNotLoaded, Status::loadButton},
                {EngineKind::failed, Status::failed}};
  for (const auto& c : engine) EXPECT_EQ(onboarding::engineRowStatus(c.kind), c.status) << int(c.kind);

  EXPECT_EQ(onboarding::microphoneDetail(true), "Für lokale Aufnahme. Tonaufnahmen speichert Murvel nie.");
  EXPECT_EQ(onboarding::microphoneDetail(false), "Der Audiodienst (PulseAudio oder PipeWire) ist nicht erreichbar.");
}

TEST(OnboardingTexts, TryItFollowsTheHotkeyAndOnlyAnUnpastedResultReplacesTheField) {
  for (HotkeyChoice hk : {HotkeyChoice::rightOption, HotkeyChoice::fnKey, HotkeyChoice::rightCommand,
                          HotkeyChoice::optionSpace}) {
    // The third argument is left out here and defaults to a model being present. When it is true,
    // it wins over the hotkey: the caption is the same for all four.
    EXPECT_EQ(onboarding::tryItCaption(false, hk), "→ BEREIT · " + std::string(badge(hk)));
    // Without a model the step does not claim to be ready.
    EXPECT_EQ(onboarding::tryItCaption(false, hk, true), "→ SPRACHMODELL FEHLT · IN SCHRITT 3 LADEN");
  }
  const struct {
    HotkeyChoice hotkey;
    const char* keys;
  } instructions[] = {{HotkeyChoice::rightOption, "die rechte Alt-Taste"},
                      {HotkeyChoice::fnKey, "die rechte Strg-Taste"},
                      {HotkeyChoice::rightCommand, "die rechte Super-Taste"},
                      {HotkeyChoice::optionSpace, "Strg + Alt + Leertaste"}};
  for (const auto& c : instructions)
    EXPECT_EQ(onboarding::tryItInstruction(c.hotkey),
              std::string("Halte ") + c.keys +
                  " gedrückt und sprich los – zum Beispiel: „Wir verschieben das Meeting von Montag, nein warte, "
                  "auf Dienstag um zehn.“");
  EXPECT_EQ(onboarding::tryItCaption(true, HotkeyChoice::fnKey), "LIVE · HÖRT ZU");
  EXPECT_EQ(onboarding::tryItButtonTitle(false), "Per Klick testen");
  EXPECT_EQ(onboarding::tryItButtonTitle(true), "Stoppen");

  // No value means "leave the field alone", which is different from an empty text: an unpasted
  // empty result clears the field. A pasted result gives no value, because the paste has already
  // put the text there.
  const struct {
    Phase phase;
    std::optional<std::string> text;
  } cases[] = {{Phase::done("Hallo.", 10, false), "Hallo."},
               {Phase::done("", 10, false), ""},
               {Phase::done("Hallo.", 10, true), std::nullopt},
               {Phase::recording(true), std::nullopt},
               {Phase::transcribing(), std::nullopt},
               {Phase::refining("Kompakt"), std::nullopt},
               {Phase::error("Keine Sprache erkannt"), std::nullopt},
               {Phase::learnSuggestion("a", "b"), std::nullopt},
               {Phase::idle(), std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(onboarding::practiceTextAfter(c.phase), c.text) << c.phase.name();
}

TEST(OnboardingWizard, NavigatesThroughTheFourStepsAndEndsThroughTheState) {
  testing::StateHarness h;
  // Both permissions are withdrawn before the scene exists, so step 1 opens with its two request
  // buttons.
  h.platform->micAuthorized = false;
  h.platform->trusted = false;
  ASSERT_TRUE(h.state->navigation().showOnboarding());
  // Counted after the harness is built, so refreshes made while setting up the state do not enter
  // the sum below.
  const int refreshesBefore = h.platform->permissionRefreshes;
  auto scene = wizard(*h.state);
  auto* model = modelOf(*scene);
  ASSERT_TRUE(model);
  // Coming into view asks for the current permissions.
  EXPECT_EQ(h.platform->permissionRefreshes, refreshesBefore + 1);

  // Step 0: black, on-black names, no "Zurück", "Los geht’s", an empty space for "Später".
  EXPECT_EQ(scene->text("stepCaption"), QStringLiteral("SCHRITT 1 VON 4"));
  EXPECT_TRUE(scene->shown("welcomeStep"));
  EXPECT_FALSE(scene->shown("backButton"));
  EXPECT_FALSE(scene->shown("laterButton"));
  EXPECT_TRUE(scene->shown("laterPlaceholder"));
  // The placeholder holds the width of the absent button, so the row keeps its layout when
  // "Später" is not offered.
  EXPECT_EQ(scene->find("laterPlaceholder")->width(), 60);
  EXPECT_EQ(scene->find("startButton")->property("kind").toString(), QStringLiteral("onBlackPrimary"));
  EXPECT_EQ(scene->text("welcomeHeadline"), QStringLiteral("Sag’s einfach."));
  const QImage welcome = scene->grab();
  // A pixel near the corner lies outside the content and shows the page's own background; step 1
  // is checked at the same spot for the opposite.
  EXPECT_EQ(welcome.pixelColor(5, 5), QColor(Qt::black));
  // 34 bars: the first two and the last eleven flat and grey.
  auto bars = scene->find("levelStrip")->childItems();
  // A hard stop, because the loop indexes the first 34 children. More are allowed, since
  // childItems may list helper items besides the bars.
  ASSERT_GE(bars.size(), 34);
  int orange = 0;
  for (int i = 0; i < 34; ++i) orange += bars[i]->height() > 4 ? 1 : 0;
  // 34 bars less 2 at the start and 11 at the end leave 21 that are taller than 4. The height
  // stands in for the colour here.
  EXPECT_EQ(orange, 21);

  // Step 1 with nothing granted; "Weiter" goes on all the same.
  ASSERT_TRUE(scene->click("startButton"));
  EXPECT_EQ(model->step(), 1);
  EXPECT_TRUE(scene->shown("permissionsStep"));
  EXPECT_EQ(scene->text("stepCaption"), QStringLiteral("SCHRITT 2 VON 4"));
  EXPECT_NE(scene->grab().pixelColor(5, 5), QColor(Qt::black));
  EXPECT_TRUE(scene->shown("backButton"));
  // The path looks for "grant" inside the named row; both rows have a button of that name.
  EXPECT_EQ(scene->text("microphoneRow/grant"), QStringLiteral("Erlauben"));
  EXPECT_EQ(scene->text("accessibilityRow/grant"), QStringLiteral("Freigeben"));
  // "Zurück" on step 1 is the black welcome again.
  ASSERT_TRUE(scene->click("backButton"));
  EXPECT_EQ(model->step(), 0);
  // Step 0 is left by its own start button, the later steps by "Weiter".
  ASSERT_TRUE(scene->click("startButton"));
  ASSERT_TRUE(scene->click("nextButton"));
  EXPECT_TRUE(scene->shown("modelsStep"));
  ASSERT_TRUE(scene->click("nextButton"));
  EXPECT_EQ(model->step(), 3);
  EXPECT_TRUE(scene->shown("tryItStep"));
  EXPECT_TRUE(scene->shown("laterButton"));
  EXPECT_FALSE(scene->shown("laterPlaceholder"));
  // The last step has "Murvel öffnen" in place of "Weiter", so there is no fifth step to reach.
  EXPECT_FALSE(scene->shown("nextButton"));
  EXPECT_EQ(scene->text("openButton"), QStringLiteral("Murvel öffnen"));

  // Back to the models and forth again keeps the practice text.
  model->setPracticeText(QStringLiteral("Probe"));
  ASSERT_TRUE(scene->click("backButton"));
  EXPECT_EQ(model->step(), 2);
  ASSERT_TRUE(scene->click("nextButton"));
  // The text was set on the model and is read from the field after the step was left and entered
  // again, which shows that it survives outside the step's view.
  EXPECT_EQ(scene->text("practiceField"), QStringLiteral("Probe"));

  // Nothing ends the wizard by itself; "Murvel öffnen" does, through the state, saved.
  EXPECT_TRUE(h.state->navigation().showOnboarding());
  ASSERT_TRUE(scene->click("openButton"));
  EXPECT_FALSE(h.state->navigation().showOnboarding());
  // Read back by a fresh store from the written workspace, so a flag changed only in memory would
  // fail. Without the saved flag the wizard would return at the next start.
  EXPECT_TRUE(MurvelStore(h.writtenWorkspace()).load().settings.hasCompletedOnboarding);
}

// The other way out of the last step, checked on the workspace in memory; the saved file is
// covered by the test above.
TEST(OnboardingWizard, LaterOnTheLastStepEndsItToo) {
  testing::StateHarness h;
  auto scene = wizard(*h.state, 3);
  ASSERT_TRUE(scene->click("laterButton"));
  EXPECT_FALSE(h.state->navigation().showOnboarding());
  EXPECT_TRUE(h.state->workspace().settings.hasCompletedOnboarding);
}

// Each row is taken through granted, withdrawn and granted again. The microphone button gets an
// answer straight from its request, whereas the accessibility button only triggers a new look at
// the permissions.
TEST(OnboardingWizard, PermissionRowsFollowTheStateAndAskWhenPressed) {
  testing::StateHarness h;
  h.platform->micAuthorized = true;
  h.platform->trusted = true;
  auto scene = wizard(*h.state, 1);
  // Granted before the wizard opens: both rows say so at once.
  EXPECT_EQ(scene->text("microphoneRow/granted"), QStringLiteral("Erlaubt"));
  EXPECT_EQ(scene->text("accessibilityRow/granted"), QStringLiteral("Erlaubt"));
  EXPECT_FALSE(scene->shown("microphoneRow/grant"));

  // The sound server goes away: the row says why and offers the request.
  h.platform->micAuthorized = false;
  // Setting the fake's flag tells nobody. The row changes after this signal and the settle that
  // lets the scene handle it, so the three steps belong together.
  h.platform->statusChanged();
  scene->settle(20);
  EXPECT_TRUE(scene->shown("microphoneRow/grant"));
  EXPECT_EQ(scene->text("microphoneRow/rowDetail"),
            QStringLiteral("Der Audiodienst (PulseAudio oder PipeWire) ist nicht erreichbar."));
  // Refused: the sound settings open and the button stays.
  ASSERT_TRUE(scene->click("microphoneRow/grant"));
  // One press makes one request, and that same request is the one counted as off the GUI thread.
  // Probing a sound server can block, which would freeze the window.
  EXPECT_EQ(h.journal->count("mic.request"), 1u);
  EXPECT_EQ(h.journal->count("mic.requestOffThread"), 1u) << "the button never probes on the GUI thread";
  EXPECT_EQ(h.platform->microphoneSettingsOpened, 1);
  EXPECT_TRUE(scene->shown("microphoneRow/grant"));
  // Answered: no settings, "Erlaubt".
  h.platform->micGrantedOnRequest = true;
  ASSERT_TRUE(scene->click("microphoneRow/grant"));
  // Still 1 from the refused press: a granted request must not open the settings as well. The row
  // turns without the test sending a status change.
  EXPECT_EQ(h.platform->microphoneSettingsOpened, 1);
  EXPECT_TRUE(scene->shown("microphoneRow/granted"));
  EXPECT_EQ(scene->text("microphoneRow/rowDetail"),
            QStringLiteral("Für lokale Aufnahme. Tonaufnahmen speichert Murvel nie."));

  // Accessibility: the press asks the permissions again; the row turns when the flag does.
  h.platform->trusted = false;
  h.platform->statusChanged();
  scene->settle(20);
  // Earlier steps have already refreshed, so only the difference made by this press is checked.
  const int before = h.platform->permissionRefreshes;
  ASSERT_TRUE(scene->click("accessibilityRow/grant"));
  EXPECT_EQ(h.platform->permissionRefreshes, before + 1);
  // The press alone grants nothing; the row waits for the platform to report the new flag.
  h.platform->trusted = true;
  h.platform->statusChanged();
  scene->settle(20);
  EXPECT_TRUE(scene->shown("accessibilityRow/granted"));
}

TEST(OnboardingWizard, ModelRowsShowTheServiceStatesAndStartTheirLoads) {
  testing::StateHarness h;
  auto rt = std::make_shared<testing::FakeLlmRuntime>(h.folder / "llm");
  LocalLLMService llm(rt);
  // Set before the wizard is built, so its engine row reads this service. The refinement holds a
  // plain address, and the service is declared before the scene so that the scene is gone first.
  h.refinement->llmService = &llm;
  auto scene = wizard(*h.state, 2);
  EXPECT_EQ(scene->text("modelsStep/speechRow/rowDetail"), QStringLiteral("Deutsch & Englisch (automatisch) · ~670 MB"));

  // The speech model: download percentage cut, "Laden" while loading, "Bereit".
  const struct {
    SpeechServices::SpeechStatus status;
    double progress;
    const char* shown;
    const char* text;
  } speech[] = {{SpeechServices::SpeechStatus::downloading, 0.5, "progress", "50 %"},
                {SpeechServices::SpeechStatus::downloading, 0.999, "progress", "99 %"},
                {SpeechServices::SpeechStatus::loading, 0, "load", "Laden"},
                {SpeechServices::SpeechStatus::missing, 0, "load", "Laden"},
                {SpeechServices::SpeechStatus::failed, 0, "retry", "Erneut versuchen"},
                {SpeechServices::SpeechStatus::ready, 0, "ready", "Bereit"}};
  // The shown name is both the element that must be visible and the one whose text is read. For
  // 0.999 the path is "speechRow/progress" and the text "99 %", cut as in the settings.
  for (const auto& c : speech) {
    h.speech->speechState = c.status;
    h.speech->speechProgress = c.progress;
    h.platform->statusChanged();
    scene->settle(10);
    const QString path = QStringLiteral("speechRow/") + QLatin1String(c.shown);
    EXPECT_TRUE(scene->shown(path)) << c.shown;
    EXPECT_EQ(scene->text(path), QString::fromUtf8(c.text));
  }
  // The table ended with ready, which has no load button to press, so the state goes back to
  // missing first.
  h.speech->speechState = SpeechServices::SpeechStatus::missing;
  h.platform->statusChanged();
  scene->settle(10);
  const int warmUps = h.speech->speechWarmUps;
  ASSERT_TRUE(scene->click("speechRow/load"));
  // Loading the speech model is asked for as a warm-up, and one press must ask exactly once.
  EXPECT_EQ(h.speech->speechWarmUps, warmUps + 1);

  // The text engine of the settings: "Laden" downloads it, with the percentage, then "Bereit".
  h.state->settings().selectEngine(LocalLLMEngineID::mlxQwen3_1_7B);
  scene->settle(10);
  EXPECT_EQ(scene->text("engineRow/load"), QStringLiteral("Laden"));
  ASSERT_TRUE(scene->click("engineRow/load"));
  // A hard stop, because the next lines index this entry. The runtime keeps one entry per started
  // load, and the test drives each through its own callbacks.
  ASSERT_EQ(rt->loads.size(), 1u);
  EXPECT_EQ(rt->loads[0].model.engine, LocalLLMEngineID::mlxQwen3_1_7B);
  // 0.427 is cut to "42 %". The progress replaces the load button, so a second press cannot start
  // the same download again.
  rt->loads[0].progress(0.427);
  scene->settle(20);
  EXPECT_EQ(scene->text("engineRow/progress"), QStringLiteral("42 %"));
  EXPECT_FALSE(scene->shown("engineRow/load"));
  // The model is put in place before success is reported, so whoever looks for it on completion
  // finds it.
  rt->placeModel(LocalLLMEngineID::mlxQwen3_1_7B);
  rt->finishLoad(0, true);
  ASSERT_TRUE(waitFor(*scene, [&] { return scene->shown("engineRow/ready"); }));

  // A failed download: the whole cause beside "Erneut versuchen", which loads again; a
  // running one has its "Abbrechen".
  h.state->settings().selectEngine(LocalLLMEngineID::mlxGemma3_4B);
  scene->settle(10);
  ASSERT_TRUE(scene->click("engineRow/load"));
  // The finished load of the first engine stays at index 0, so this one is index 1.
  ASSERT_EQ(rt->loads.size(), 2u);
  rt->loads[1].progress(0.2);
  scene->settle(20);
  EXPECT_TRUE(scene->shown("engineRow/cancel"));
  rt->finishLoad(1, false, "Keine Internetverbindung. Verbinde den Rechner mit einem Netzwerk und versuche es erneut.");
  ASSERT_TRUE(waitFor(*scene, [&] { return scene->shown("engineRow/failure"); }));
  EXPECT_EQ(
      scene->text("engineRow/failure"),
      QStringLiteral("Keine Internetverbindung. Verbinde den Rechner mit einem Netzwerk und versuche es erneut."));
  // The text property returns the full string even when the view cuts it with an ellipsis, so the
  // comparison above cannot show that the user sees all of it.
  EXPECT_FALSE(scene->find("engineRow/failure")->property("truncated").toBool());
  ASSERT_TRUE(scene->click("engineRow/retry"));
  // The failed entry is not reused: the retry is a third load of the same engine.
  EXPECT_EQ(rt->loads.size(), 3u);

  // Another active engine: the row follows it at once.
  h.state->settings().selectEngine(LocalLLMEngineID::mlxGemma3_1B);
  scene->settle(10);
  // The retried download of mlxGemma3_4B is still open. The row must nevertheless show the state
  // of the newly selected engine, which has not been loaded, and not the other one's progress.
  EXPECT_TRUE(scene->shown("engineRow/load"));
}

TEST(OnboardingWizard, TryItFocusesTheFieldAndReactsToPhaseChangesOnly) {
  testing::StateHarness h;
  h.state->settings().updateHotkey(HotkeyChoice::rightCommand);
  // Leaves an unpasted result standing before the wizard opens. That is just the kind of phase
  // that fills the field, so an empty field below proves that only a change arriving later counts.
  dictate(h, "vorher", false);
  ASSERT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
  auto scene = wizard(*h.state, 3);
  auto* model = modelOf(*scene);
  ASSERT_TRUE(model);
  // The phase present when the step appears triggers nothing.
  EXPECT_TRUE(model->practiceText().isEmpty());
  EXPECT_TRUE(scene->shown("practicePlaceholder"));
  EXPECT_TRUE(scene->find("practiceField")->hasActiveFocus());
  EXPECT_EQ(scene->text("tryItCaption"), QString::fromStdString("→ BEREIT · " + std::string(badge(HotkeyChoice::rightCommand))));
  EXPECT_EQ(scene->text("stepSubtitle"), QString::fromStdString(onboarding::tryItInstruction(HotkeyChoice::rightCommand)));
  EXPECT_FALSE(scene->shown("liveDot"));
  // Without a speech model the step says so instead of "BEREIT".
  h.speech->modelMissing = true;
  h.platform->statusChanged();
  scene->settle(10);
  EXPECT_EQ(scene->text("tryItCaption"), QStringLiteral("→ SPRACHMODELL FEHLT · IN SCHRITT 3 LADEN"));
  // Put back, since the dictation below needs a model.
  h.speech->modelMissing = false;
  h.platform->statusChanged();
  scene->settle(10);

  // The button starts a hands-free dictation and then stops it.
  h.audio->nextStop = {testing::speechSamples(1.0), 1.0, 0.5f};
  h.speech->say("erster satz", 50);
  h.output->injectOutcome = InsertionOutcome::copiedOnly;
  // The fakes were prepared above as in dictate, but here the wizard's button does the starting
  // and stopping.
  ASSERT_TRUE(scene->click("tryItButton"));
  EXPECT_EQ(h.state->hud().phase(), Phase::recording(true));
  EXPECT_TRUE(scene->shown("liveDot"));
  EXPECT_EQ(scene->text("tryItCaption"), QStringLiteral("LIVE · HÖRT ZU"));
  EXPECT_EQ(scene->text("tryItButton"), QStringLiteral("Stoppen"));
  // Pressing the button must not take the focus from the field, or a paste would land elsewhere.
  EXPECT_TRUE(scene->find("practiceField")->hasActiveFocus());
  ASSERT_TRUE(scene->click("tryItButton"));
  // Only the end of the recording is certain here; the result follows after the advance.
  EXPECT_NE(h.state->hud().phase().kind, Phase::Kind::recording);
  EXPECT_EQ(scene->text("tryItButton"), QStringLiteral("Per Klick testen"));
  h.advance(160);
  scene->settle(10);
  // Not pasted: the field's whole content becomes the result.
  ASSERT_EQ(h.state->hud().phase().kind, Phase::Kind::done);
  // A precondition for the next check: a pasted result would not be written into the field.
  ASSERT_FALSE(h.state->hud().phase().pasted);
  // Compared with the phase's own preview, because refinement may change the spoken words.
  EXPECT_EQ(scene->text("practiceField"), QString::fromStdString(h.state->hud().phase().preview));
  EXPECT_FALSE(scene->shown("practicePlaceholder"));

  // Pasted: the text came by the paste; the field is left alone.
  scene->type("practiceField", QStringLiteral(" "));
  // The typed space makes the field differ from the last result. If the pasted dictation were
  // written as well, this content would be replaced.
  const QString typed = model->practiceText();
  dictate(h, "anders", true);
  scene->settle(10);
  ASSERT_TRUE(h.state->hud().phase().pasted);
  EXPECT_EQ(model->practiceText(), typed);
  // A field of one space shows no placeholder.
  model->setPracticeText(QStringLiteral(" "));
  scene->settle(10);
  // The placeholder depends on the field being empty, not on it looking empty; text that is
  // trimmed first would bring it back over the user's space.
  EXPECT_FALSE(scene->shown("practicePlaceholder"));
}

// The welcome sample's cursor " ▍" is drawn in the system font at 19, bold: as tall and as
// wide as the same bar drawn on its own in that font.
TEST(OnboardingWizard, WelcomeCursorInTheSystemFont19Bold) {
  // The step is shown without any state. The reference bar sits far below it at y 440, so the two
  // search areas do not overlap.
  QmlScene scene(QStringLiteral(
      "import QtQuick\nimport Murvel 1.0\nimport Murvel.Views\n"
      "Rectangle { width: 720; height: 520; color: \"black\"\n"
      "  WizardWelcomeStep { x: 10; y: 10; width: 660 }\n"
      "  Text { objectName: \"reference\"; x: 10; y: 440; text: \"\u258D\"; font: Fonts.system(19, Font.Bold);"
      " color: Theme.orange } }"));
  ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
  scene.settle(100);
  const QImage image = scene.grab();
  const QColor orange = MurvelTheme::forObject(scene.root())->orange();
  // The orange pixels in an item's rectangle and a little beyond it (a glyph may reach
  // over the line's fixed height): their bounding box.
  auto orangeBox = [&](const char* name) {
    QQuickItem* item = scene.find(QString::fromLatin1(name));
    EXPECT_TRUE(item) << name;
    if (!item) return QRect();
    // Item coordinates are mapped to the scene and rounded outwards, then widened by 8 above and
    // below: the reference at y 440 is searched from 432. The image is read with the same
    // coordinates, which needs one image pixel per scene unit.
    const QRect area =
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect().adjusted(0, -8, 0, 8);
    QRect box;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
      for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Within 8 per channel, so slight rendering differences pass while edge pixels blended
        // with the black background mostly drop out. The rest of the sample must not be orange, or
        // the box would grow beyond the cursor.
        if (std::abs(c.red() - orange.red()) < 8 && std::abs(c.green() - orange.green()) < 8 &&
            std::abs(c.blue() - orange.blue()) < 8)
          box |= QRect(x, y, 1, 1);
      }
    return box;
  };
  const QRect cursor = orangeBox("welcomeSample");
  const QRect reference = orangeBox("reference");
  ASSERT_FALSE(cursor.isEmpty());
  ASSERT_FALSE(reference.isEmpty());
  // One pixel of play, as the two bars may start at different fractions of a pixel. A regular
  // weight or another size would show in the box's width or height.
  EXPECT_NEAR(cursor.height(), reference.height(), 1);
  EXPECT_NEAR(cursor.width(), reference.width(), 1);
}

}  // namespace
}  // namespace murvel
