// The state's file commands: local files only, with the workspace's dictionary and spoken
// language; and the device name of sync packets.
#include <gtest/gtest.h>

#include <QThread>

#include <fstream>

#include "app/engine/file_transcription_service.h"
#include "app/state/file_jobs_state.h"
#include "state_fixture.h"

namespace murvel {
namespace {

using testing::StateHarness;

// A remote address is ignored without even an error. A local file goes to the decoder, and its
// failure ends up in the status.
TEST(FileCommands, OnlyLocalFilesAndTheWorkspaceLanguage) {
  StateHarness h;
  h.state->mutableWorkspace().settings.language = LanguagePreference::english;
  const auto wav = h.folder / "leer.wav";
  // The temporary stream closes at the end of the statement, so the four bytes are on disk before
  // the job reads them.
  std::ofstream(wav) << "RIFF";
  FileTranscriber& files = h.state->fileJobs().transcriber();
  h.state->fileJobs().transcribeFile(QUrl("https://example.org/talk.mp3"));
  EXPECT_EQ(files.status(), FileTranscriptionService::Status::idle());
  h.state->fileJobs().transcribeFile(QUrl::fromLocalFile(QString::fromStdString(wav.string())));
  EXPECT_EQ(files.status(), FileTranscriptionService::Status::decoding("leer.wav"));
  // The decoder runs on the thread pool; its refusal comes back as the job's error.
  for (int i = 0; i < 200 && files.status().kind == FileTranscriptionService::Status::Kind::decoding; ++i) {
    // Runs the events that bring the result back to this thread. With at least 5 ms of sleep per
    // round, 200 rounds give the decoder a second or more, and a stuck job fails below instead of
    // hanging.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  EXPECT_EQ(files.status(), FileTranscriptionService::Status::error(
                                "Fehler bei leer.wav: Datei konnte nicht gelesen werden."));
  // Neither a malformed id nor a valid but unknown one may disturb the status.
  h.state->fileJobs().deleteFileResult("kein-uuid");
  h.state->fileJobs().summarizeFileResult(QString::fromStdString(Uuid::random().str()));
  EXPECT_EQ(files.status().kind, FileTranscriptionService::Status::Kind::error);
}

// The key may stand on any line, with or without quotes. An empty value, a missing key and a
// missing file all fall back to the host name.
TEST(SyncDeviceName, PrettyHostNameElseHostName) {
  const auto folder = std::filesystem::temp_directory_path() / ("murvel-machine-" + Uuid::random().str());
  std::filesystem::create_directories(folder);
  struct Case {
    std::string content;
    std::string expected;  // empty: the host name
  } cases[] = {
      {"PRETTY_HOSTNAME=\"Annas Laptop\"\nCHASSIS=laptop\n", "Annas Laptop"},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME=Werkbank\n", "Werkbank"},
      {"PRETTY_HOSTNAME=\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(folder / "machine-info") << c.content;
    const std::string name = CloudFolderSyncService::machineName(folder / "machine-info");
    // The host name depends on the machine running the test, so only its presence can be checked.
    if (c.expected.empty())
      EXPECT_FALSE(name.empty());
    else
      EXPECT_EQ(name, c.expected);
  }
  EXPECT_FALSE(CloudFolderSyncService::machineName(folder / "missing").empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace murvel
