// File jobs on a scripted decoder and scripted speech: chunks, status, texts, errors,
// selection and the summary.
#include <gtest/gtest.h>

#include "app/engine/file_transcription_service.h"
#include "app/llm_core/model_state.h"
#include "app/ui/ui_test_support.h"
#include "fakes/run_task.h"
#include "platform/media/media_decoder.h"

namespace murvel {
namespace {

using testing::runTask;
using Status = FileTranscriptionService::Status;

// Stands in for the media decoder and ignores the path, so a job's outcome depends only on the two
// fields. A set `error` wins: it is thrown before `samples` is looked at.
class ScriptedDecoder : public MediaDecoder {
public:
  // 16000 values make one second. Left empty without an `error`, the decode succeeds but the job
  // still fails with "Die Datei enthält keine lesbare Audiospur."
  std::vector<float> samples;
  std::optional<MediaDecodeError::Code> error;
  std::vector<float> decodeTo16kMonoFloat(const std::filesystem::path&) override {
    if (error) throw MediaDecodeError(*error, "");
    return samples;
  }
};

// One service on its scripted decoder, with a record of what it reported and what it handed to
// speech. The decoder is shared with the service so that a test can still change it after
// construction.
struct Fixture {
  Fixture() {
    uitest::ensureGuiApplication();
    decoder = std::make_shared<ScriptedDecoder>();
    service = std::make_unique<FileTranscriptionService>(decoder);
    // Stores the status read at each signal; the idle state before the first job emits none, so
    // `statuses` starts with decoding. The lambda holds `this`, so a Fixture must stay where it
    // was built.
    QObject::connect(service.get(), &FileTranscriptionService::statusChanged,
                     [this] { statuses.push_back(service->status()); });
  }
  // Speech that answers chunk by chunk from `texts` ("!" throws), 100 ms each.
  FileTranscriptionService::TranscribeFn speech(std::vector<std::string> texts) {
    // The position lives on the heap so that copies of the returned function continue the same
    // script instead of each starting at the first text.
    auto next = std::make_shared<size_t>(0);
    return [this, texts, next](std::vector<float> chunk,
                               std::string language) -> QCoro::Task<FileTranscriptionService::Speech> {
      // Size and language are noted before the script can throw, so a failing chunk is recorded
      // too. The coroutine reads its captures through the closure object; that holds because it
      // never suspends before its end.
      chunkSizes.push_back(chunk.size());
      languages.push_back(language);
      // `at()` throws when the job asks for more chunks than were scripted, rather than reading
      // past the end.
      const std::string t = texts.at((*next)++);
      // Thrown inside a coroutine, so the task carries the exception to whoever awaits it. The job
      // puts this text behind "Fehler bei Interview.mp3: ".
      if (t == "!") throw std::runtime_error("Die Spracherkennung ist noch nicht geladen.");
      co_return FileTranscriptionService::Speech{t, 100};
    };
  }
  void run(size_t sampleCount, std::vector<std::string> texts, std::string language = "de",
           std::string name = "/tmp/Interview.mp3") {
    // Only the number of samples matters, since the scripted speech never looks at their values.
    decoder->samples.assign(sampleCount, 0.2f);
    // Each run gets a new `speech()` and with it a new position, so several runs on one Fixture
    // each begin at their own first text.
    runTask(service->transcribeFile(name, speech(std::move(texts)), {}, std::move(language)));
  }

  std::shared_ptr<ScriptedDecoder> decoder;
  std::unique_ptr<FileTranscriptionService> service;
  std::vector<Status> statuses;
  std::vector<size_t> chunkSizes;
  std::vector<std::string> languages;
};

// Compared exactly, without a tolerance: the expected bounds are whole seconds, such as 448000 /
// 16000 = 28.
struct SegmentTimes {
  double start, end;
  bool operator==(const SegmentTimes&) const = default;
};
// googletest finds this by its name and argument type and prints "28-56" in a failure instead of
// raw bytes.
void PrintTo(const SegmentTimes& s, std::ostream* os) { *os << s.start << "-" << s.end; }

std::vector<SegmentTimes> times(const FileTranscriptionService::JobResult& r) {
  std::vector<SegmentTimes> out;
  for (const auto& s : r.segments) out.push_back({s.startSeconds, s.endSeconds});
  return out;
}

// A chunk holds 28 s * 16000 = 448000 samples. 960000 samples split into two full chunks and a
// rest of 64000, which is 4 s, so the last segment runs from 56 to 60.
TEST(FileTranscription, ChunksOfTwentyEightSeconds) {
  struct Case {
    size_t samples;
    std::vector<std::string> texts;
    std::vector<size_t> chunks;  // handed to speech
    int totalChunks;
    std::vector<SegmentTimes> segments;
  } cases[] = {
      {160000, {"zehn sekunden"}, {160000}, 1, {{0, 10}}},
      {448000, {"genau eins"}, {448000}, 1, {{0, 28}}},
      {448001, {"eins", "x"}, {448000}, 2, {{0, 28}}},  // the one-sample rest is skipped
      {960000, {"a", "b", "c"}, {448000, 448000, 64000}, 3, {{0, 28}, {28, 56}, {56, 60}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.run(c.samples, c.texts);
    EXPECT_EQ(f.chunkSizes, c.chunks) << c.samples;
    // Stops the test here if there is no result, because `front()` on an empty list is undefined.
    ASSERT_EQ(f.service->results().size(), 1u) << c.samples;
    const auto& r = f.service->results().front();
    EXPECT_EQ(times(r), c.segments) << c.samples;
    // The length counts all decoded samples, also a skipped rest: 448001 samples give 28.0000625 s
    // although the last segment ends at 28.
    EXPECT_EQ(r.audioSeconds, static_cast<double>(c.samples) / 16000.0);
    // Each call to speech reports 100 ms; a skipped rest is never handed over and adds nothing.
    EXPECT_EQ(r.asrMs, static_cast<std::int64_t>(100 * c.chunks.size()));
    EXPECT_EQ(r.fileName, "Interview.mp3");
    EXPECT_EQ(f.statuses.front(), Status::decoding("Interview.mp3"));
    // The total includes a rest that is later skipped, so 448001 samples announce 2 chunks while
    // speech is called once.
    EXPECT_EQ(f.statuses[1], Status::transcribing("Interview.mp3", 1, c.totalChunks));
    EXPECT_EQ(f.statuses.back(), Status::idle());
    EXPECT_EQ(f.service->activeResultID(), r.id);
  }
}

// The blank middle chunk leaves neither a segment nor an empty paragraph, and the third keeps its
// own place in time, so the segments jump from 28 to 56. Cleaning drops the "ähm" and capitalises
// each chunk's first letter.
TEST(FileTranscription, TextsAreCleanedAndJoinedWithoutBlankChunks) {
  Fixture f;
  f.run(960000, {"ähm hallo zusammen", "", "das war es"});
  const auto& r = f.service->results().front();
  EXPECT_EQ(r.transcript, "Hallo zusammen\n\nDas war es");
  EXPECT_EQ(times(r), (std::vector<SegmentTimes>{{0, 28}, {56, 60}}));
  EXPECT_EQ(r.asrMs, 300);  // the empty chunk's time counts too
  EXPECT_EQ(r.segments.front().speaker, std::nullopt);
  EXPECT_EQ(f.languages, (std::vector<std::string>{"de", "de", "de"}));
}

// Errors thrown by the decoder or by speech are prefixed with the file name; the job's own
// findings, no audio or no speech, stand alone.
TEST(FileTranscription, FailuresEndTheJobWithTheirGermanLine) {
  struct Case {
    std::optional<MediaDecodeError::Code> decodeError;
    size_t samples;
    std::vector<std::string> texts;
    std::string message;
  } cases[] = {
      {MediaDecodeError::noAudioTrack, 0, {}, "Fehler bei Interview.mp3: Keine Audiospur in dieser Datei gefunden."},
      {MediaDecodeError::formatSetup, 0, {}, "Fehler bei Interview.mp3: Audioformat konnte nicht initialisiert werden."},
      {MediaDecodeError::unreadable, 0, {}, "Fehler bei Interview.mp3: Datei konnte nicht gelesen werden."},
      {MediaDecodeError::aborted, 0, {}, "Fehler bei Interview.mp3: Dekodierung abgebrochen."},
      {MediaDecodeError::tooLong, 0, {}, std::string("Fehler bei Interview.mp3: ") + FileTranscriptionService::kTooLong},
      {std::nullopt, 0, {}, "Die Datei enthält keine lesbare Audiospur."},
      {std::nullopt, 960000, {"a", "!", "c"}, "Fehler bei Interview.mp3: Die Spracherkennung ist noch nicht geladen."},
      {std::nullopt, 960000, {"", "", ""}, "Keine Sprache in der Datei erkannt."},
      {std::nullopt, 1000, {}, "Keine Sprache in der Datei erkannt."},  // one chunk, too short to transcribe
  };
  for (const auto& c : cases) {
    Fixture f;
    f.decoder->error = c.decodeError;
    f.run(c.samples, c.texts);
    EXPECT_EQ(f.service->status(), Status::error(c.message));
    // Nothing partial is kept: in the case "a", "!", "c" the first chunk was transcribed, yet the
    // failure of the second leaves no result.
    EXPECT_TRUE(f.service->results().empty()) << c.message;
  }
}

// "um" is a filler in English but an ordinary word in German, so it may go only when the language
// is given as "en". "auto" does not count as English, and speech receives the code unchanged.
TEST(FileTranscription, EnglishCleanUpOnlyForEnglish) {
  for (auto [code, expected] : std::vector<std::pair<std::string, std::string>>{
           {"en", "So we start"}, {"de", "Um so we start"}, {"auto", "Um so we start"}}) {
    Fixture f;
    f.run(160000, {"um so we start"}, code);
    EXPECT_EQ(f.service->results().front().transcript, expected) << code;
    EXPECT_EQ(f.languages, std::vector<std::string>{code});
  }
}

TEST(FileTranscription, SelectionAndDelete) {
  Fixture f;
  f.run(160000, {"eins"}, "de", "/tmp/a.wav");
  f.run(160000, {"zwei"}, "de", "/tmp/b.wav");
  f.run(160000, {"drei"}, "de", "/tmp/c.wav");
  ASSERT_EQ(f.service->results().size(), 3u);
  // New results go to the front, so index 0 is the last file run. The ids are copied because the
  // deletions below shift the positions.
  const Uuid c = f.service->results()[0].id, b = f.service->results()[1].id, a = f.service->results()[2].id;
  f.service->setActiveResultID(b);
  EXPECT_EQ(f.service->activeResult()->fileName, "b.wav");
  f.service->deleteResult(a);
  EXPECT_EQ(f.service->activeResultID(), b);
  // Deleting the selected result moves the selection to one that is left; deleting another one, as
  // with `a` above, does not touch it.
  f.service->deleteResult(b);
  EXPECT_EQ(f.service->activeResultID(), c);
  f.service->setActiveResultID(Uuid::random());
  EXPECT_EQ(f.service->activeResult()->fileName, "c.wav");  // an unknown id shows the newest
  f.service->setActiveResultID(c);
  f.service->deleteResult(c);
  EXPECT_EQ(f.service->activeResultID(), std::nullopt);
  EXPECT_EQ(f.service->activeResult(), nullptr);
}

TEST(FileTranscription, SummaryWithAndWithoutALanguageModel) {
  Fixture f;
  f.run(160000, {"wir planen den start"});
  const Uuid id = f.service->results().front().id;
  std::vector<llmcore::RefineRequest> requests;
  // Builds a fake language model named `engine`. Under the no-model label it hands the selected
  // text back unchanged, which `summarize()` must report as an error and not store as a summary.
  // `engine` is captured by copy because the parameter is gone when the function runs.
  auto answer = [&](std::string engine) {
    return [&requests, engine](llmcore::RefineRequest r) -> QCoro::Task<llmcore::RefinementResult> {
      requests.push_back(r);
      co_return llmcore::RefinementResult{engine == llmcore::kLabelNoModel ? *r.selectedText : "**Kurzfassung** Start.",
                                          42, engine, true};
    };
  };
  MurvelSettings settings;
  // Off here, so the check on `requests[1]` proves that `summarize()` switches it on in the
  // request it sends.
  settings.enableCommandMode = false;
  runTask(f.service->summarize(id, answer(llmcore::kLabelNoModel), settings, {}));
  EXPECT_EQ(f.service->status(), Status::error(FileTranscriptionService::kNoLanguageModel));
  EXPECT_EQ(f.service->results().front().summary, std::nullopt);

  runTask(f.service->summarize(id, answer("Kompakt"), settings, {}));
  EXPECT_EQ(f.service->status(), Status::idle());
  const auto& r = f.service->results().front();
  EXPECT_EQ(r.summary, "**Kurzfassung** Start.");
  EXPECT_EQ(r.summaryMs, 42);
  EXPECT_EQ(r.summaryEngine, "Kompakt");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rawTranscript, FileTranscriptionService::kSummaryInstruction);
  // The instruction travels as the spoken text and the transcript as the selection, so the model
  // applies the one to the other.
  EXPECT_EQ(requests[1].selectedText, "Wir planen den start");
  EXPECT_EQ(requests[1].mode.id, "mode.notes");
  EXPECT_EQ(requests[1].appName, "Murvel");
  EXPECT_TRUE(requests[1].settings.enableCommandMode);
  // Looked up in the recorded list because the status is back to idle once the job has ended.
  EXPECT_TRUE(std::find(f.statuses.begin(), f.statuses.end(), Status::summarizing("Interview.mp3")) != f.statuses.end());

  // No answer (the guarded request failed or was cancelled) ends the job and keeps the
  // summary there was.
  auto nothing = [](llmcore::RefineRequest) -> QCoro::Task<llmcore::RefinementResult> {
    co_return llmcore::RefinementResult{};
  };
  runTask(f.service->summarize(id, nothing, settings, {}));
  EXPECT_EQ(f.service->status(), Status::idle());
  EXPECT_EQ(f.service->results().front().summary, "**Kurzfassung** Start.");

  // Unknown ids change nothing; a result deleted while summarising stays deleted.
  const auto before = f.statuses.size();
  runTask(f.service->summarize(Uuid::random(), answer("Kompakt"), settings, {}));
  EXPECT_EQ(f.statuses.size(), before);
  // Deletes the result while its request is running, so the answer arrives for an id that no
  // longer exists. It must neither bring the result back nor leave the status on summarizing.
  auto deleting = [&](llmcore::RefineRequest) -> QCoro::Task<llmcore::RefinementResult> {
    f.service->deleteResult(id);
    co_return llmcore::RefinementResult{"Text", 1, "Kompakt", true};
  };
  runTask(f.service->summarize(id, deleting, settings, {}));
  EXPECT_TRUE(f.service->results().empty());
  EXPECT_EQ(f.service->status(), Status::idle());
}

}  // namespace
}  // namespace murvel
