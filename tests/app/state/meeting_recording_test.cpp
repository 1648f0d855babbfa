// Meetings on fake services and the manual clock: consent, refusals, the 12-second
// windows, the stop with its tails, the summary, and late work that must stay with its
// own meeting.
#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include "app/engine/file_transcription_service.h"
#include "app/llm_core/model_state.h"
#include "app/services/shortcut_notifications.h"
#include "app/services/user_defaults.h"
#include "app/state/meeting_rules.h"
#include "app/state/meeting_state.h"
#include "app/ui/hud_model.h"
#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;
using testing::speechSamples;
using Phase = DictationPhase;

// A segment without its id, which is random and would make whole lists impossible to compare.
struct SegmentView {
  double start;
  double end;
  std::string speaker;
  std::string text;
  bool operator==(const SegmentView&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable segments when a
// comparison fails.
void PrintTo(const SegmentView& s, std::ostream* os) {
  *os << "{" << s.start << ", " << s.end << ", " << s.speaker << ", \"" << s.text << "\"}";
}

std::vector<SegmentView> view(const std::vector<TranscriptSegment>& segments) {
  std::vector<SegmentView> out;
  // A segment without a speaker becomes an empty name, so it still compares and prints.
  for (const auto& s : segments) out.push_back({s.startSeconds, s.endSeconds, s.speaker.value_or(""), s.text});
  return out;
}

void giveConsent(StateHarness& h) {
  // Written straight to the harness's defaults file, as if the sheet had been accepted earlier. It
  // has to come before the request, which otherwise opens the sheet instead of recording.
  UserDefaults(h.folder / "defaults.json").set(MeetingState::kMeetingConsentKey, true);
}

// The event has to end the line after a space. So "meeting.start" does not match a line that ends
// in "meeting.start_failed(...)", and a test can rule out one while expecting the other.
bool logHas(StateHarness& h, const std::string& event) {
  for (const auto& line : h.log->lines())
    if (line.ends_with(" " + event)) return true;
  return false;
}

// A summary answer in the instruction's sections.
llmcore::RefinementResult summaryAnswer(const llmcore::RefineRequest& r) {
  // The application name tells the summary request from the others. Any other request gets its
  // transcript back with a full stop.
  if (r.appName == std::optional<std::string>("Murvel"))
    return {"Titel: Planung\nKurzfassung: Wir planen.\nEntscheidungen:\n- Start am Montag", 30, "Kompakt", true};
  return {r.rawTranscript + ".", 7, "Kompakt", false};
}

// Two conditions, both needed: at least 2,400 samples, which is 0.15 s at 16 kHz, and a loudness
// whose border lies between 0.0079 and 0.0081.
TEST(MeetingRules, ChannelGate) {
  struct Case {
    size_t count;
    float value;
    bool sound;
  } cases[] = {
      {0, 0.5f, false}, {2399, 0.5f, false}, {2400, 0.5f, true}, {2400, 0.0079f, false}, {2400, 0.0081f, true},
      {4000, 0.0f, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(meeting::windowHasSound(std::vector<float>(c.count, c.value)), c.sound) << c.count << " " << c.value;
  // Alternating signs count by their square.
  std::vector<float> wave(2400);
  // The plain mean of this wave is 0. The root of the mean square is 0.01, above the border, so a
  // gate that averaged signed samples would fail here.
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = i % 2 ? 0.01f : -0.01f;
  EXPECT_TRUE(meeting::windowHasSound(wave));
}

TEST(MeetingRules, WindowTimesDurationAndOrder) {
  // A segment lasts at least one second: the end is the later of the window's end and start + 1.
  // So 24 to 24 becomes 25 and 12 to 12.5 becomes 13, while 0 to 12 stays.
  EXPECT_EQ(meeting::segmentEnd(24, 24), 25);
  EXPECT_EQ(meeting::segmentEnd(0, 12), 12);
  EXPECT_EQ(meeting::segmentEnd(12, 12.5), 13);
  // A meeting is stored with at least one second; longer durations keep their fraction.
  EXPECT_EQ(meeting::storedDuration(0.4), 1.0);
  EXPECT_EQ(meeting::storedDuration(61.5), 61.5);
  std::vector<TranscriptSegment> segments;
  for (auto [start, speaker] : std::vector<std::pair<double, std::string>>{
           {12, "Ich"}, {0, "Ich"}, {12, "Teilnehmer"}, {0, "Teilnehmer"}, {5, "Ich"}})
    segments.push_back(TranscriptSegment{Uuid::random(), start, start + 1, speaker, speaker});
  // Sorted by start and, within the same start, "Ich" before "Teilnehmer". The input has the pairs
  // apart and a lone segment at 5, so neither key alone gives the expected order.
  meeting::sortSegments(segments);
  std::vector<std::pair<double, std::string>> order;
  for (const auto& s : segments) order.emplace_back(s.startSeconds, *s.speaker);
  EXPECT_EQ(order, (std::vector<std::pair<double, std::string>>{
                       {0, "Ich"}, {0, "Teilnehmer"}, {5, "Ich"}, {12, "Ich"}, {12, "Teilnehmer"}}));
}

TEST(MeetingRules, GermanTitleOneDatePerMonth) {
  // A fixed zone keeps the expected hours the same on every machine.
  std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
  const char* expected[] = {"7. Jan., 09:05", "7. Feb., 09:05", "7. März, 09:05", "7. Apr., 09:05",
                            "7. Mai, 09:05",  "7. Juni, 09:05", "7. Juli, 09:05", "7. Aug., 09:05",
                            "7. Sept., 09:05", "7. Okt., 09:05", "7. Nov., 09:05", "7. Dez., 09:05"};
  // All twelve months are checked because the short forms follow no single pattern: März, Mai,
  // Juni and Juli are written out without a full stop, and September has four letters.
  for (int month = 1; month <= 12; ++month) {
    char iso[32];
    std::snprintf(iso, sizeof iso, "2026-%02d-07T09:05:00Z", month);
    TimePoint at = *parseIsoDate(iso);
    EXPECT_EQ(meeting::title(std::string("Zoom"), at, utc.get()), std::string("Zoom · ") + expected[month - 1]);
  }
  // With no call application the title begins with "Meeting" instead.
  EXPECT_EQ(meeting::title(std::nullopt, *parseIsoDate("2026-03-03T21:30:00Z"), utc.get()), "Meeting · 3. März, 21:30");
}

TEST(MeetingRecording, ConsentIsAskedOnceAndKeepsTheCallApplication) {
  StateHarness h;
  h.state->meetings().requestMeetingRecording(std::optional<std::string>("Zoom"));
  EXPECT_TRUE(h.state->meetings().showMeetingConsentSheet());
  EXPECT_EQ(h.state->meetings().pendingMeetingSourceApp(), "Zoom");
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  EXPECT_EQ(h.journal->count("recorder.start"), 0u);

  // The confirmation starts the recording that was asked for, and the application moves from the
  // pending field to the meeting's own. Nothing had been recorded up to here.
  h.state->meetings().confirmMeetingConsent();
  EXPECT_FALSE(h.state->meetings().showMeetingConsentSheet());
  EXPECT_EQ(h.state->meetings().pendingMeetingSourceApp(), std::nullopt);
  EXPECT_TRUE(h.state->meetings().isRecordingMeeting());
  EXPECT_EQ(h.state->meetings().meetingSourceApp(), "Zoom");
  EXPECT_TRUE(h.state->meetings().meetingConsentAcknowledged());
  EXPECT_TRUE(logHas(h, "meeting.consent_accepted"));
  EXPECT_TRUE(logHas(h, "meeting.start"));

  h.state->meetings().stopMeetingRecording();
  // Lets the work of the stop run to its end before the next request.
  h.advance(10);
  h.state->meetings().requestMeetingRecording(std::nullopt);
  // The accepted consent is remembered, so the second request records at once.
  EXPECT_FALSE(h.state->meetings().showMeetingConsentSheet());
  EXPECT_TRUE(h.state->meetings().isRecordingMeeting());
}

TEST(MeetingRecording, StartIsRefusedWhileBusyRecordingOrWithoutMicrophone) {
  StateHarness h;
  giveConsent(h);
  // A dictation holds the microphone, so the request is turned down without a change to the
  // meeting state.
  h.state->dictation().startDictation(false);
  h.state->meetings().requestMeetingRecording(std::nullopt);
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  h.state->dictation().cancelDictation();

  h.platform->micAuthorized = false;
  h.state->meetings().requestMeetingRecording(std::nullopt);
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  // The refusal leads the user to the microphone settings. The HUD stays idle and shows no error
  // for it.
  EXPECT_EQ(h.platform->microphoneSettingsOpened, 1);
  EXPECT_EQ(h.state->hud().phase(), Phase::idle());

  h.platform->micAuthorized = true;
  h.state->meetings().requestMeetingRecording(std::nullopt);
  ASSERT_TRUE(h.state->meetings().isRecordingMeeting());
  // Taken as a base because the dictation above also went through the recorder; what counts is
  // that the number does not grow from here on.
  const size_t starts = h.journal->count("recorder.start");
  // Calls the start directly, past the consent step, so the refusal must lie in the start itself.
  h.state->meetings().startMeetingRecording(std::string("Teams"));
  EXPECT_EQ(h.journal->count("recorder.start"), starts);
  // And no dictation takes the meeting's microphone.
  h.state->dictation().startDictation(true);
  EXPECT_EQ(h.journal->count("recorder.start"), starts);
}

TEST(MeetingRecording, RecorderFailureShowsTheErrorAndLeavesTheMeetingState) {
  StateHarness h;
  giveConsent(h);
  h.audio->recorderStartError = "Kein aktives Mikrofon verfügbar.";
  h.state->meetings().requestMeetingRecording(std::nullopt);
  EXPECT_EQ(h.state->hud().phase(),
            Phase::error("Meeting-Aufnahme konnte nicht gestartet werden: Kein aktives Mikrofon verfügbar."));
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  EXPECT_TRUE(logHas(h, "meeting.start_failed(murvel::ServiceError)"));
  // The start is logged once it has succeeded, so a failed one leaves no trace of a running
  // meeting.
  EXPECT_FALSE(logHas(h, "meeting.start"));
  EXPECT_EQ(h.hud->shows, 0);
}

TEST(MeetingRecording, WithoutASpeechModelTheStartIsRefusedWithItsReason) {
  StateHarness h;
  giveConsent(h);
  h.speech->speechNotReady = "Die Spracherkennung ist noch nicht geladen.";
  h.state->meetings().requestMeetingRecording(std::nullopt);
  // Runs what is due now without moving the time.
  h.advance(0);
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  EXPECT_EQ(h.journal->count("recorder.start"), 0u);
  // One attempt to load the model is made before the refusal, and the recorder is not touched.
  EXPECT_EQ(h.speech->speechWarmUps, 1);
  EXPECT_EQ(h.state->hud().phase(),
            Phase::error("Meeting-Aufnahme konnte nicht gestartet werden: Die Spracherkennung ist noch nicht geladen."));
  EXPECT_TRUE(h.hud->visible);
  EXPECT_TRUE(logHas(h, "meeting.start_failed(murvel::ServiceError)"));

  // A model that the warm-up loads lets the meeting start.
  h.speech->speechReadyAfterWarmUp = true;
  h.state->meetings().requestMeetingRecording(std::nullopt);
  EXPECT_TRUE(h.state->meetings().isRecordingMeeting());
}

TEST(MeetingRecording, LiveWindowsTranscribeBothChannelsEveryTwelveSeconds) {
  StateHarness h;
  giveConsent(h);
  h.state->meetings().requestMeetingRecording(std::nullopt);
  EXPECT_TRUE(h.state->meetings().isCapturingSystemAudio());
  h.audio->drains.push_back(speechSamples(1.0));
  h.audio->systemDrains.push_back(speechSamples(1.0));
  // The scripts are used in order: the microphone's window is recognised first, then the system's.
  h.speech->say("guten morgen", 40);
  h.speech->say("hallo aus der runde", 40);
  h.advance(11999);
  // Eleven whole seconds have been counted and the first window is one millisecond away.
  EXPECT_EQ(h.state->meetings().meetingElapsedSeconds(), 11);
  EXPECT_TRUE(h.state->meetings().liveMeetingSegments().empty());
  h.advance(1);
  // The window closes with the timer's last value (its twelfth tick comes right after).
  EXPECT_EQ(view(h.state->meetings().liveMeetingSegments()),
            (std::vector<SegmentView>{{0, 11, "Ich", "Guten morgen"}, {0, 11, "Teilnehmer", "Hallo aus der runde"}}));
  EXPECT_EQ(h.state->meetings().meetingLastChunkElapsed(), 11);
  EXPECT_EQ(h.speech->transcribedLanguages, (std::vector<std::string>{"auto", "auto"}));
  // Without a target language a live segment goes out as recognised, with a capital first letter;
  // no language model is asked.
  EXPECT_EQ(h.journal->count("refine"), 0u);

  // A quiet microphone and a too short system window reach no engine.
  h.audio->drains.push_back(std::vector<float>(16000, 0.001f));
  h.audio->systemDrains.push_back(std::vector<float>(2399, 0.5f));
  h.advance(12000);
  EXPECT_EQ(h.speech->transcribedSampleCounts.size(), 2u);
  EXPECT_EQ(h.state->meetings().liveMeetingSegments().size(), 2u);
  // A window without speech still moves the mark, from 11 to 23. Otherwise the next segment would
  // claim to start at 11.
  EXPECT_EQ(h.state->meetings().meetingLastChunkElapsed(), 23);
}

TEST(MeetingRecording, StopStoresTailsSortedWithTitleDurationAndSummary) {
  StateHarness h;
  giveConsent(h);
  h.refinement->refiner = summaryAnswer;
  h.state->meetings().requestMeetingRecording(std::string("Zoom"));
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("erster punkt", 40);
  h.advance(12000);
  ASSERT_EQ(h.state->meetings().liveMeetingSegments().size(), 1u);
  h.advance(3000);
  // What the recorder still holds since the last window. Half a second is 8,000 samples, enough
  // for the gate.
  h.audio->nextStop = {speechSamples(0.5), 0.5, 0.5f};
  h.audio->systemTail = speechSamples(0.5);
  h.speech->say("zweiter punkt", 40);
  h.speech->say("dritter punkt", 40);
  h.state->meetings().stopMeetingRecording();
  // The visible state is reset at once, before the tails are recognised, so a new meeting can
  // start meanwhile.
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  EXPECT_EQ(h.state->meetings().meetingElapsedSeconds(), 0);
  h.advance(0);

  ASSERT_EQ(h.state->workspace().meetings.size(), 1u);
  const MeetingRecord& m = h.state->workspace().meetings.front();
  // The tails run from the last window's mark, 11, to the elapsed time at the stop, 12 + 3 = 15.
  // Both channels share these times, and the sort puts "Ich" first.
  EXPECT_EQ(view(m.segments), (std::vector<SegmentView>{{0, 11, "Ich", "Erster punkt"},
                                                        {11, 15, "Ich", "Zweiter punkt"},
                                                        {11, 15, "Teilnehmer", "Dritter punkt"}}));
  // Comes from the meeting's own timer, not from the 0.5 s the recorder reported for the tail.
  EXPECT_EQ(m.durationSeconds, 15);
  EXPECT_EQ(h.state->meetings().activeMeetingID(), m.id);
  EXPECT_TRUE(h.state->meetings().liveMeetingSegments().empty());
  EXPECT_EQ(h.journal->count("system.stop"), 1u);
  // The summary: the notes mode as a command on the transcript.
  ASSERT_EQ(h.refinement->refineRequests.size(), 1u);
  const auto& r = h.refinement->refineRequests.front();
  // The transcript travels as the selected text of a command, in stored order with blank lines
  // between the segments.
  EXPECT_EQ(r.mode.id, "mode.notes");
  EXPECT_EQ(r.appName, "Murvel");
  EXPECT_TRUE(r.settings.enableCommandMode);
  EXPECT_EQ(r.selectedText, "Erster punkt\n\nZweiter punkt\n\nDritter punkt");
  ASSERT_TRUE(m.summary);
  // The summary's title replaces the one made from the application and the date.
  EXPECT_EQ(m.title, "Planung");
  EXPECT_EQ(m.summary->decisions, (std::vector<std::string>{"Start am Montag"}));
  EXPECT_EQ(h.state->meetings().meetingSummarizingID(), std::nullopt);
  // Saved.
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().meetings, h.state->workspace().meetings);
}

TEST(MeetingRecording, ShortSilentAndModelLessMeetings) {
  {
    // 0.4 s: one second stored, the tail from 0 to 1 s; no model: no summary, the title stays.
    StateHarness h;
    giveConsent(h);
    // Answers as the service does without a model: the input comes back unchanged under a special
    // label. The label must be noticed, or the transcript would be stored as its own summary.
    h.refinement->refiner = [](const llmcore::RefineRequest& r) {
      return llmcore::RefinementResult{*r.selectedText, 0, llmcore::kLabelNoModel, false};
    };
    h.state->meetings().requestMeetingRecording(std::nullopt);
    // Less than one tick, so the elapsed time is 0. The smallest length then makes the tail 0 to 1
    // and the duration 1.0, and the 6,400 samples pass the gate.
    h.advance(400);
    h.audio->nextStop = {speechSamples(0.4), 0.4, 0.5f};
    h.speech->say("kurz", 10);
    h.state->meetings().stopMeetingRecording();
    h.advance(0);
    ASSERT_EQ(h.state->workspace().meetings.size(), 1u);
    const MeetingRecord& m = h.state->workspace().meetings.front();
    EXPECT_EQ(m.durationSeconds, 1.0);
    EXPECT_EQ(view(m.segments), (std::vector<SegmentView>{{0, 1, "Ich", "Kurz"}}));
    // The rest of the title is date and time, so the start alone is compared.
    EXPECT_TRUE(m.title.starts_with("Meeting · ")) << m.title;
    EXPECT_EQ(m.summary, std::nullopt);
    EXPECT_EQ(h.state->meetings().meetingSummarizingID(), std::nullopt);
    // It says why, as a file result does.
    EXPECT_EQ(h.state->meetings().meetingSummaryNote(m.id), std::string(FileTranscriptionService::kNoLanguageModel));
  }
  {
    // Nobody spoke: nothing stored, the selection stays.
    StateHarness h;
    giveConsent(h);
    h.state->meetings().requestMeetingRecording(std::nullopt);
    // One window passes in this time and finds nothing in either channel.
    h.advance(20000);
    h.state->meetings().stopMeetingRecording();
    h.advance(0);
    EXPECT_TRUE(h.state->workspace().meetings.empty());
    EXPECT_EQ(h.state->meetings().activeMeetingID(), std::nullopt);
  }
}

// A language-model request that is cancelled (or fails) costs neither the meeting nor
// its segments, and leaves no summary running.
TEST(MeetingRecording, ACancelledRefinementStoresTheMeetingAndEndsTheSummary) {
  // With a translation target the request for the segment fails as well as the one for the
  // summary, and the segment must fall back to its recognised text. Without one, the summary's is
  // the request that fails.
  for (bool translating : {false, true}) {
    StateHarness h;
    giveConsent(h);
    if (translating)
      h.state->meetings().setMeetingOutputLanguage(OutputLanguagePreference::translate(LanguagePreference::english));
    h.refinement->refineError = "cancelled";
    h.state->meetings().requestMeetingRecording(std::nullopt);
    h.advance(400);
    h.audio->nextStop = {speechSamples(0.4), 0.4, 0.5f};
    h.speech->say("kurz", 10);
    h.state->meetings().stopMeetingRecording();
    h.advance(0);
    ASSERT_EQ(h.state->workspace().meetings.size(), 1u) << translating;
    const MeetingRecord& m = h.state->workspace().meetings.front();
    EXPECT_EQ(view(m.segments), (std::vector<SegmentView>{{0, 1, "Ich", "Kurz"}})) << translating;
    EXPECT_EQ(m.summary, std::nullopt);
    // A failed request must clear this mark too, or the meeting would look as if it were being
    // summarised for good.
    EXPECT_EQ(h.state->meetings().meetingSummarizingID(), std::nullopt) << translating;
    EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().meetings.size(), 1u);
  }
}

// The application's end stops a recording meeting and stores what it recorded, the
// last window too, without starting a summary; with no meeting there is nothing to wait for.
TEST(MeetingRecording, QuittingStoresTheRecordingMeeting) {
  StateHarness h;
  giveConsent(h);
  // This would give a usable summary, so an empty request list at the end means that none was
  // asked for.
  h.refinement->refiner = summaryAnswer;
  int finished = 0;
  QObject::connect(&h.state->meetings(), &MeetingState::meetingFinished, [&] { ++finished; });
  h.state->meetings().requestMeetingRecording(std::nullopt);
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("erster punkt", 40);
  h.advance(12000);
  h.advance(3000);
  h.audio->nextStop = {speechSamples(0.5), 0.5, 0.5f};
  h.speech->say("letzter punkt", 40);
  // True tells the caller that there is storing to wait for; meetingFinished then says when it is
  // done.
  EXPECT_TRUE(h.state->meetings().stopMeetingForQuit());
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  h.advance(0);
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(h.state->workspace().meetings.size(), 1u);
  const MeetingRecord& m = h.state->workspace().meetings.front();
  EXPECT_EQ(view(m.segments),
            (std::vector<SegmentView>{{0, 11, "Ich", "Erster punkt"}, {11, 15, "Ich", "Letzter punkt"}}));
  EXPECT_EQ(m.summary, std::nullopt);
  EXPECT_TRUE(h.refinement->refineRequests.empty()) << "a summary was started at the end";
  EXPECT_EQ(MurvelStore(h.writtenWorkspace()).load().meetings, h.state->workspace().meetings);
  // The meeting has ended, so a second call has nothing to wait for.
  EXPECT_FALSE(h.state->meetings().stopMeetingForQuit());
}

TEST(MeetingRecording, WithoutSystemAudioEverySegmentIsMine) {
  StateHarness h;
  giveConsent(h);
  // The capture fails to start and the meeting goes on with the microphone alone.
  h.audio->systemAudioStarts = false;
  h.state->meetings().requestMeetingRecording(std::nullopt);
  EXPECT_FALSE(h.state->meetings().isCapturingSystemAudio());
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("nur ich", 10);
  h.advance(12000);
  // A channel that is not running is neither drained at a window nor stopped at the end.
  EXPECT_EQ(h.journal->count("system.drain"), 0u);
  EXPECT_EQ(view(h.state->meetings().liveMeetingSegments()), (std::vector<SegmentView>{{0, 11, "Ich", "Nur ich"}}));
  h.state->meetings().stopMeetingRecording();
  h.advance(0);
  EXPECT_EQ(h.journal->count("system.stop"), 0u);
}

TEST(MeetingRecording, TranslationTargetRefinesEverySegment) {
  StateHarness h;
  giveConsent(h);
  h.state->meetings().setMeetingOutputLanguage(OutputLanguagePreference::translate(LanguagePreference::english));
  EXPECT_EQ(h.state->meetings().meetingOutputLanguageID(), QString("english"));
  // Segment requests come under the name "Meeting"; anything else would get an empty answer.
  h.refinement->refiner = [](const llmcore::RefineRequest& r) {
    return llmcore::RefinementResult{r.appName == std::optional<std::string>("Meeting") ? "Good morning" : "",
                                     5, "Kompakt", false};
  };
  h.state->meetings().requestMeetingRecording(std::nullopt);
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("guten morgen", 10);
  h.advance(12000);
  ASSERT_EQ(h.refinement->refineRequests.size(), 1u);
  const auto& r = h.refinement->refineRequests.front();
  // A translated segment is plain text in the standard mode, unlike the summary, which is a
  // command in the notes mode.
  EXPECT_EQ(r.mode.id, "mode.standard");
  EXPECT_FALSE(r.settings.enableCommandMode);
  EXPECT_EQ(r.settings.outputLanguage, OutputLanguagePreference::translate(LanguagePreference::english));
  // The capital letter is set before the refinement, so the language model already sees the tidied
  // text.
  EXPECT_EQ(r.rawTranscript, "Guten morgen");
  EXPECT_EQ(view(h.state->meetings().liveMeetingSegments()),
            (std::vector<SegmentView>{{0, 11, "Ich", "Good morning"}}));
}

TEST(MeetingRecording, AWindowInFlightAtTheStopLandsInItsMeetingNotInTheNext) {
  StateHarness h;
  giveConsent(h);
  h.state->meetings().requestMeetingRecording(std::nullopt);
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("spätes fenster", 10, 5000);  // the window's recognition takes 5 s
  // The first window's audio is taken at 12 s and its recognition ends at 17 s.
  h.advance(12000);
  ASSERT_TRUE(h.state->meetings().liveMeetingSegments().empty());
  h.advance(1000);
  // Nothing is left for the tail, so the late window is all the first meeting can get.
  h.audio->nextStop = {{}, 13, 0};
  h.state->meetings().stopMeetingRecording();
  // A new meeting starts while the first one still waits for its window.
  h.state->meetings().requestMeetingRecording(std::nullopt);
  ASSERT_TRUE(h.state->meetings().isRecordingMeeting());
  h.audio->drains.push_back(speechSamples(1.0));
  h.speech->say("neues meeting", 10);
  // The time is now 13 + 4 = 17 s: the old recognition returns while the second meeting records.
  // The window must remember which meeting it was taken from.
  h.advance(4000);
  // The first meeting is stored with its late window; the new one's list is untouched.
  ASSERT_EQ(h.state->workspace().meetings.size(), 1u);
  EXPECT_EQ(view(h.state->workspace().meetings.front().segments),
            (std::vector<SegmentView>{{0, 11, "Ich", "Spätes fenster"}}));
  EXPECT_TRUE(h.state->meetings().liveMeetingSegments().empty());
  // 17 + 8 = 25 s, twelve seconds after the second start at 13. Its times begin at 0 again.
  h.advance(8000);
  EXPECT_EQ(view(h.state->meetings().liveMeetingSegments()),
            (std::vector<SegmentView>{{0, 11, "Ich", "Neues meeting"}}));
}

TEST(MeetingRecording, ACaptureStillStartingAtTheStopIsStoppedWhenItReturns) {
  StateHarness h;
  giveConsent(h);
  // The start of the capture returns after 3 s, two seconds after the stop below.
  h.audio->systemAudioStartDelay = std::chrono::milliseconds(3000);
  h.state->meetings().requestMeetingRecording(std::nullopt);
  h.advance(1000);
  h.state->meetings().stopMeetingRecording();
  // There is no running capture to stop yet. The stop has to be made up for when the start returns
  // at 3 s, or the capture would outlive its meeting.
  EXPECT_EQ(h.journal->count("system.stop"), 0u);
  h.advance(2000);
  EXPECT_EQ(h.journal->count("system.stop"), 1u);
  EXPECT_FALSE(h.audio->systemAudioRunning);
  EXPECT_FALSE(h.state->meetings().isCapturingSystemAudio());
}

TEST(MeetingRecording, RenameAndDelete) {
  StateHarness h;
  auto& meetings = h.state->mutableWorkspace().meetings;
  for (int i = 0; i < 3; ++i) {
    MeetingRecord m;
    m.id = Uuid::random();
    m.title = "M" + std::to_string(i);
    m.segments = {TranscriptSegment{Uuid::random(), 0, 1, std::string("Ich"), "a"},
                  TranscriptSegment{Uuid::random(), 1, 2, std::string("Teilnehmer"), "b"}};
    meetings.push_back(m);
  }
  // The ids are copied because the meetings are later removed from the list and positions shift.
  const Uuid first = meetings[0].id, second = meetings[1].id, third = meetings[2].id;

  // The rows build on one another: the first trims the new name and renames, the second is blank
  // and ignored, the third names a speaker who does not exist.
  struct Rename {
    std::string from, to;
    std::vector<std::string> speakers;
  } renames[] = {
      {"Ich", "  Anna \n", {"Anna", "Teilnehmer"}},
      {"Anna", "   ", {"Anna", "Teilnehmer"}},
      {"Niemand", "Bob", {"Anna", "Teilnehmer"}},
  };
  for (const auto& r : renames) {
    // The file is removed before each call, so its presence afterwards proves that this very call
    // saved.
    std::filesystem::remove(h.writtenWorkspace());
    h.state->meetings().renameMeetingSpeaker(second, r.from, r.to);
    std::vector<std::string> speakers;
    for (const auto& s : h.state->workspace().meetings[1].segments) speakers.push_back(*s.speaker);
    EXPECT_EQ(speakers, r.speakers) << r.from << " -> " << r.to;
    EXPECT_TRUE(std::filesystem::exists(h.writtenWorkspace())) << "saved also without a change";
  }
  // The first meeting has a speaker of the same name, who must stay as he is.
  EXPECT_EQ(*h.state->workspace().meetings[0].segments[0].speaker, "Ich");

  h.state->meetings().setActiveMeetingID(second);
  // Deleting a meeting that is not selected leaves the selection alone. Deleting the selected one
  // moves it to the first that remains, and to none when the list is empty.
  h.state->meetings().deleteMeeting(third);
  EXPECT_EQ(h.state->meetings().activeMeetingID(), second);
  h.state->meetings().deleteMeeting(second);
  EXPECT_EQ(h.state->meetings().activeMeetingID(), first);
  h.state->meetings().deleteMeeting(first);
  EXPECT_EQ(h.state->meetings().activeMeetingID(), std::nullopt);
  EXPECT_TRUE(MurvelStore(h.writtenWorkspace()).load().meetings.empty());
}

TEST(MeetingRecording, TheMeetingShortcutTogglesOnceBootstrapped) {
  StateHarness h;
  HudModel hud;
  h.attachHudModel(hud);
  giveConsent(h);
  // Posted before the bootstrap, this is dropped and not kept for later; a kept one would add a
  // second toggle to the one below.
  h.shortcuts->postToggleMeeting();
  h.processEvents();
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  h.state->bootstrapIfNeeded();
  h.shortcuts->postToggleMeeting();
  // The shortcut arrives through the event loop, so nothing changes until the events are
  // processed.
  h.processEvents();
  EXPECT_TRUE(h.state->meetings().isRecordingMeeting());
  // Started with no window in sight, the meeting shows in the HUD as a recording, with
  // its time, until it ends.
  EXPECT_TRUE(h.hud->visible);
  EXPECT_EQ(hud.phaseKind(), PhaseForQml::of(DictationPhase::Kind::recording));
  EXPECT_EQ(hud.recordingLabel(), QStringLiteral("MEETING"));
  EXPECT_TRUE(hud.destination().startsWith(QStringLiteral("MEETING-AUFNAHME"))) << hud.destination().toStdString();
  h.advance(3000);
  EXPECT_EQ(hud.timerText(), QStringLiteral("0:03"));
  // The same shortcut stops the meeting. The HUD may hide now because no meeting is recording any
  // more.
  h.shortcuts->postToggleMeeting();
  h.processEvents();
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  EXPECT_FALSE(h.hud->visible);
  EXPECT_EQ(hud.phaseKind(), PhaseForQml::of(DictationPhase::Kind::idle));
}

}  // namespace
}  // namespace murvel
