#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "base/atomic_file.h"
#include "kit/core/store/sync_bridge.h"
#include "store_fixture.h"

namespace quorvin::testing {
namespace {

using namespace std::chrono_literals;
using B = MurvelSyncBridge;

Profile customProfile(const char* id, const char* name, Tone tone) {
  return Profile{id, name, tone, Goal::insert, "de-DE", false, {"org.kde.kate"}, std::nullopt, true, {}};
}

QuorvinData kitData() {
  QuorvinData d;
  d.profiles.push_back(customProfile("custom-1", "Kundenbriefe", Tone::polite));
  d.words.push_back(Word{Uuid::random(), "Quinoa", false, "kinoa", std::nullopt});
  d.words.push_back(Word{Uuid::random(), "Anna", true, std::nullopt, std::nullopt});
  d.snippets.push_back(Snippet{Uuid::random(), "mfg", "Mit freundlichen Grüßen"});
  return d;
}

TEST_F(StoreTest, SyncFileLocation) {
  EXPECT_EQ(B::defaultSyncFileURL(folder_ / "missing"), std::nullopt);
  EXPECT_EQ(B::defaultSyncFileURL(folder_), folder_ / "Murvel" / "murvel-sync-v1.json");
  EXPECT_EQ(B::lockFileURL(folder_ / "murvel-sync-v1.json"), folder_ / ".murvel-sync-v1.json.lock");
  EXPECT_EQ(B::icloudContainerID(), "iCloud.app.murvel.Murvel");
}

TEST_F(StoreTest, FirstSynchronisationWritesTheKitsItems) {
  QuorvinData d = kitData();
  QuorvinData before = d;
  fs::path file = folder_ / "Murvel" / B::fileName;
  EXPECT_EQ(B::synchronize(d, file, "Laptop"), B::MergeResult());
  EXPECT_EQ(d, before);
  auto j = readJson(file);
  EXPECT_EQ(j["schemaVersion"], 1);
  EXPECT_EQ(j["deviceName"], "Laptop");
  ASSERT_EQ(j["modes"].size(), 1u);
  EXPECT_EQ(j["modes"][0]["shortLabel"], "KUNDEN");
  EXPECT_EQ(j["modes"][0]["icon"], "sparkles");
  EXPECT_EQ(j["modes"][0]["instruction"], "Tone: polite");
  EXPECT_EQ(j["modes"][0]["isBuiltIn"], false);
  ASSERT_EQ(j["dictionary"].size(), 1u);  // contact words stay at home
  EXPECT_EQ(j["dictionary"][0]["spoken"], "kinoa");
  EXPECT_EQ(j["snippets"][0]["isEnabled"], true);
  EXPECT_FALSE(j.contains("deletedModeIDs"));
  EXPECT_NE(read(file).find("\n  "), std::string::npos);  // pretty-printed

  // A second pass adds nothing and rewrites the same entries.
  EXPECT_FALSE(B::synchronize(d, file, "Desktop").hasChanges());
  auto again = readJson(file);
  EXPECT_EQ(again["modes"], j["modes"]);
  EXPECT_EQ(again["deviceName"], "Desktop");
}

// Links planted in the shared cloud folder are never followed: nothing outside is read,
// written or made.
TEST_F(StoreTest, LinksInTheSyncFolderAreRefused) {
  const fs::path outside = folder_ / "outside";
  const fs::path file = folder_ / "cloud" / "Murvel" / B::fileName;
  const struct {
    const char* name;
    fs::path link;
    fs::path target;
  } cases[] = {
      {"linked Murvel folder", file.parent_path(), outside},
      {"linked sync file", file, outside / B::fileName},
      {"linked lock file", B::lockFileURL(file), outside / "lock"},
  };
  const std::string theirs = R"({"schemaVersion":1,"deviceName":"x","updatedAt":"2026-03-01T00:00:00Z"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ / "cloud");
    fs::remove_all(outside);
    fs::create_directories(outside);
    put(outside / B::fileName, theirs);
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(c.target, c.link);
    QuorvinData d = kitData();
    try {
      B::synchronize(d, file, "Laptop");
      ADD_FAILURE() << "the pass went through";
    } catch (const murvel::FileError& e) {
      EXPECT_EQ(e.error(), ELOOP);
    }
    EXPECT_EQ(read(outside / B::fileName), theirs);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }
}

TEST_F(StoreTest, UnreadableSyncFileIsNeitherMergedNorOverwritten) {
  fs::path file = folder_ / B::fileName;
  for (const char* text : {R"({"schemaVersion":1,"deviceName":"x","updatedAt":"2026-03-01T00:00:00Z","modes":[],"dictionary":[]})",
                           R"({"schemaVersion":1,"deviceName":"x","updatedAt":"2026-03-01T00:00:00.5Z","modes":[],"dictionary":[],"snippets":[]})",
                           "not json"}) {
    put(file, text);
    const QuorvinData original = kitData();
    QuorvinData d = original;
    EXPECT_ANY_THROW(B::synchronize(d, file, "x")) << text;
    EXPECT_TRUE(d == original);
    EXPECT_EQ(read(file), text);
  }
}

TEST_F(StoreTest, MergeRules) {
  B::Packet p;
  p.deviceName = "Desktop";
  p.deletedDictionaryKeys = std::vector<std::string>{"Gruß "};
  p.deletedSnippetTriggers = std::vector<std::string>{"MfG"};
  p.deletedModeIDs = std::vector<std::string>{"custom-1", "mail"};
  Uuid taken = Uuid::random();
  p.dictionary = {{Uuid::random(), "kienoa", "Quinoa"}, {Uuid::random(), " hörn ", " Horn "}, {Uuid::random(), "", "  "}};
  p.snippets = {{Uuid::random(), "off", "x", false},   {taken, "neu", "y", true},
                {Uuid::random(), "quinoa", "z", true}, {Uuid::random(), "Bis bald", "A", true},
                {Uuid::random(), "bis  BALD", "B", true}};
  p.modes = {{"m1", "Kundenbriefe", "", "", "", "Use a polite e-mail tone", {}, false},
             {"m2", "Chat", "", "", "", "casual chat", {"a"}, false},
             {"m3", "Eigen", "", "", "", "Tone: original", {}, false},
             {"m4", "Mail Style", "", "", "", "Mail style", {}, false},
             {"builtin", "Standard", "", "", "", "", {}, true}};

  QuorvinData d = kitData();
  d.words.push_back(Word{Uuid::random(), "gruß", false, std::nullopt, std::nullopt});
  d.words.push_back(Word{Uuid::random(), "Gruß", true, std::nullopt, std::nullopt});
  d.snippets.push_back(Snippet{taken, "alt", "schon da"});
  d.profiles.push_back(customProfile("custom-2", "kundenBRIEFE", Tone::clear));
  B::MergeResult r = B::merge(p, d);

  EXPECT_EQ(r.addedWords, 1);  // "Horn"; "Quinoa" exists by text
  EXPECT_EQ(d.words.back().text, "Horn");
  EXPECT_EQ(d.words.back().heard, "hörn");
  EXPECT_EQ(std::count_if(d.words.begin(), d.words.end(), [](const Word& w) { return w.text == "gruß"; }), 0);
  EXPECT_EQ(std::count_if(d.words.begin(), d.words.end(), [](const Word& w) { return w.text == "Gruß"; }), 1);
  EXPECT_EQ(r.addedSnippets, 1);  // only the first "bis bald"
  EXPECT_EQ(d.snippets.back().expansion, "A");
  EXPECT_EQ(std::count_if(d.snippets.begin(), d.snippets.end(), [](const Snippet& s) { return s.trigger == "mfg"; }), 0);
  // custom-1 was deleted; m1 clashes by name with custom-2; the starter "mail" stays.
  EXPECT_EQ(r.addedProfiles, 3);
  EXPECT_TRUE(d.profile("mail"));
  EXPECT_FALSE(d.profile("custom-1"));
  EXPECT_FALSE(d.profile("m1"));
  EXPECT_EQ(d.profile("m2")->tone, Tone::casual);
  EXPECT_EQ(d.profile("m3")->tone, Tone::clear);
  EXPECT_EQ(d.profile("m4")->tone, Tone::polite);
  EXPECT_TRUE(r.hasChanges());
}

TEST_F(StoreTest, ProfileRoomAndPairKeys) {
  QuorvinData d;
  for (int i = 0; i < 20; ++i) d.profiles.push_back(customProfile(("c" + std::to_string(i)).c_str(), ("P" + std::to_string(i)).c_str(), Tone::clear));
  B::Packet p;
  p.modes = {{"new", "Neu", "", "", "", "", {}, false}};
  EXPECT_EQ(B::merge(p, d).addedProfiles, 0);

  QuorvinData k;
  k.words.push_back(Word{Uuid::random(), "Quinoa", false, "kinoa", std::nullopt});
  B::Packet existing;
  existing.dictionary = {{Uuid::random(), "kienoa", "Quinoa"}};
  EXPECT_EQ(B::merge(existing, k).addedWords, 0);
  B::Packet out = B::makePacket(k, "x", existing);
  EXPECT_EQ(out.dictionary.size(), 2u);
  EXPECT_FALSE(out.deletedModeIDs);
  existing.deletedModeIDs = std::vector<std::string>{"z"};
  EXPECT_EQ(B::makePacket(k, "x", existing).deletedModeIDs, existing.deletedModeIDs);
  // Starters are never written as modes.
  EXPECT_TRUE(B::makePacket(QuorvinData(), "x", std::nullopt).modes.empty());
}

// Another writer that holds the lock keeps the pass from reading until it is done,
// so its change is merged rather than overwritten.
TEST_F(StoreTest, PassWaitsForTheLockHolder) {
  fs::path file = folder_ / B::fileName;
  QuorvinData d;
  B::synchronize(d, file, "a");
  int fd = ::open(B::lockFileURL(file).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::thread pass([&] { B::synchronize(d, file, "b"); });
  std::this_thread::sleep_for(50ms);
  auto packet = B::Packet::decode(read(file));
  packet.dictionary.push_back({Uuid::random(), "", "Zwischendurch"});
  murvel::writeFileAtomically(file, packet.encode());
  ::flock(fd, LOCK_UN);
  ::close(fd);
  pass.join();
  ASSERT_EQ(d.words.size(), 1u);
  EXPECT_EQ(d.words[0].text, "Zwischendurch");
  EXPECT_EQ(readJson(file)["dictionary"].size(), 1u);
}

}  // namespace
}  // namespace quorvin::testing
