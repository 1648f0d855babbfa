#include <sys/stat.h>
#include <sys/xattr.h>

#include <thread>

#include "fakes/no_replace_rename.h"
#include "kit/core/store/keyboard_copies.h"
#include "store_fixture.h"

namespace quorvin::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(StoreTest, LocationsAndRoles) {
  QuorvinStore s(folder_ / "murvel.json", nullptr, true, true);
  EXPECT_EQ(s.historyURL(), folder_ / "murvel-history/history.json");
  EXPECT_EQ(s.bootURL(), folder_ / "murvel-boot.json");
  EXPECT_FALSE(s.isApp());
  EXPECT_TRUE(s.isReadOnly());
  EXPECT_TRUE(QuorvinStore::mainFileIsSeparated(mainFile()));
  put(mainFile(), "{}");
  EXPECT_FALSE(QuorvinStore::mainFileIsSeparated(mainFile()));
  put(historyFile(), "{}");
  EXPECT_TRUE(QuorvinStore::mainFileIsSeparated(mainFile()));
}

TEST_F(StoreTest, FreshStartThenSavesCountRevisions) {
  auto s = store();
  QuorvinData d = s->load();
  EXPECT_EQ(d, QuorvinData());
  EXPECT_FALSE(fs::exists(mainFile()));
  d.add(dictation("Hallo", now_));
  s->save(d);
  s->save(d);
  s->save(d);
  EXPECT_EQ(readJson(mainFile())["writeRevision"], 3);
  EXPECT_EQ(readJson(bootFile())["revision"], 3);
  auto h = readJson(historyFile());
  EXPECT_EQ(h["schemaVersion"], 2);
  EXPECT_EQ(h["dictations"].size(), 1u);
  EXPECT_FALSE(readJson(mainFile()).contains("dictations"));

  auto again = store();
  EXPECT_EQ(again->load().dictations.size(), 1u);
  EXPECT_EQ(again->revision(), 3);
  again->save(d);
  EXPECT_EQ(readJson(mainFile())["writeRevision"], 4);

  // Owner-only files, history kept out of backups.
  struct stat st {};
  ASSERT_EQ(::stat(mainFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(historyFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  char value[16] = {};
  ssize_t n = ::getxattr(historyFile().c_str(), "user.xdg.robots.backup", value, sizeof value);
  if (n >= 0) {  // some file systems keep no user attributes
    EXPECT_EQ(std::string(value, static_cast<size_t>(n)), "false");
  }
}

TEST_F(StoreTest, NewerSchemaIsNeverOverwritten) {
  for (const char* schema : {"3", "3.0"}) {
    std::string text = std::string("{\"schemaVersion\": ") + schema + "}";
    put(mainFile(), text);
    auto s = store();
    EXPECT_THROW(s->load(), StoreError) << schema;
    EXPECT_THROW(s->save(QuorvinData()), StoreError) << schema;
    EXPECT_EQ(read(mainFile()), text);
  }
}

TEST_F(StoreTest, NewerSchemaRefusesSaveAndPending) {
  put(mainFile(), R"({"schemaVersion": 3, "x": 1})");
  auto s = store();
  EXPECT_THROW(s->load(), StoreError);
  try {
    s->save(QuorvinData());
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::unsupportedSchema(3));
  }
  EXPECT_THROW(s->appendPending(dictation("x", now_)), StoreError);
  EXPECT_EQ(read(mainFile()), R"({"schemaVersion": 3, "x": 1})");
  put(mainFile(), R"({"schemaVersion": 2.0})");  // an integral float is a whole number
  auto t = store();
  EXPECT_NO_THROW(t->load());
}

TEST_F(StoreTest, CorruptMainFileIsSetAsideInTheApplication) {
  auto first = store();
  QuorvinData d;
  d.add(dictation("Eins", now_));
  first->save(d);
  put(mainFile(), "{ broken");
  auto s = store();
  QuorvinData loaded = s->load();
  EXPECT_FALSE(fs::exists(mainFile()));
  EXPECT_TRUE(fs::exists(historyFolder() / ("murvel.unreadable-" + std::to_string(1773144000) + ".json")));
  EXPECT_EQ(loaded.dictations.size(), 1u);
  EXPECT_EQ(loaded.settings, Settings());
}

TEST_F(StoreTest, CorruptMainFileIsSetAsideWhereRenameCannotRefuseToReplace) {
  murvel::testing::NoReplaceRenameUnsupported unsupported;
  put(mainFile(), "{ broken");
  auto s = store();
  s->load();
  EXPECT_FALSE(fs::exists(mainFile()));
  EXPECT_EQ(read(historyFolder() / ("murvel.unreadable-" + std::to_string(1773144000) + ".json")), "{ broken");
  QuorvinData d;
  d.add(dictation("Eins", now_));
  EXPECT_NO_THROW(s->save(d));
  EXPECT_TRUE(fs::exists(mainFile()));
}

// The application's first load removes what killed saves left behind, once an hour old;
// an extension leaves the folder alone.
TEST_F(StoreTest, ApplicationRemovesStaleTemporaryFilesAtItsFirstLoad) {
  const auto hoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  const fs::path stale[] = {folder_ / ".murvel.json.tmp-0A1B2C3D", historyFolder() / ".history.json.tmp-0A1B2C3D"};
  const fs::path fresh = folder_ / ".murvel.json.tmp-11111111";
  for (const fs::path& p : stale) {
    put(p, "partial");
    fs::last_write_time(p, hoursAgo);
  }
  put(fresh, "in flight");
  store(false)->load();
  for (const fs::path& p : stale) EXPECT_TRUE(fs::exists(p)) << p;
  store()->load();
  for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(fresh));
}

// An extension cannot move the file aside: it reads around it but never saves over it.
TEST_F(StoreTest, ExtensionNeverOverwritesAnUnparsedFile) {
  put(mainFile(), "{ broken");
  auto s = store(false);
  EXPECT_NO_THROW(s->load());
  EXPECT_THROW(s->save(QuorvinData()), StoreError);
  EXPECT_EQ(read(mainFile()), "{ broken");
  EXPECT_NO_THROW(s->appendPending(dictation("weiter", now_)));
}

TEST_F(StoreTest, UnreadableMainFileRefusesSaving) {
  fs::create_directories(mainFile());  // exists, but reading it fails
  auto s = store();
  EXPECT_THROW(s->load(), StoreError);
  try {
    s->save(QuorvinData());
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::notReadable());
  }
  EXPECT_TRUE(fs::is_directory(mainFile()));
}

TEST_F(StoreTest, SingleFileLayoutIsSplitOnce) {
  put(mainFile(), R"({"schemaVersion": 2, "contactNames": ["Anna"], "dictations": [
      {"id": "11111111-1111-1111-1111-111111111111", "text": "a", "createdAt": "2026-03-09T10:00:00Z"},
      {"id": "22222222-2222-2222-2222-222222222222", "text": "b", "createdAt": "2026-03-09T11:00:00Z"}]})");
  auto s = store();
  QuorvinData d = s->load();
  EXPECT_EQ(d.dictations.size(), 2u);
  EXPECT_EQ(d.contactNames, std::vector<std::string>{"Anna"});
  auto h = readJson(historyFile());
  EXPECT_EQ(h["dictations"].size(), 2u);
  EXPECT_EQ(h["legacyMerged"].size(), 2u);
  auto m = readJson(mainFile());
  EXPECT_FALSE(m.contains("dictations"));
  EXPECT_FALSE(m.contains("contactNames"));
  s->save(d);
  EXPECT_TRUE(readJson(historyFile())["legacyMerged"].empty());
}

TEST_F(StoreTest, SingleFileBesideHistoryJoinsWithoutDuplicates) {
  put(historyFile(), R"({"schemaVersion": 2, "legacyMerged": [], "dictations": [
      {"id": "11111111-1111-1111-1111-111111111111", "text": "a", "createdAt": "2026-03-09T10:00:00Z"}]})");
  put(mainFile(), R"({"schemaVersion": 2, "dictations": [
      {"id": "11111111-1111-1111-1111-111111111111", "text": "a", "createdAt": "2026-03-09T10:00:00Z"},
      {"id": "33333333-3333-3333-3333-333333333333", "text": "c", "createdAt": "2026-03-09T12:00:00Z"}]})");
  auto s = store();
  EXPECT_EQ(s->load().dictations.size(), 2u);
}

TEST_F(StoreTest, UndecodableElementsSurviveWrites) {
  put(historyFile(), R"({"schemaVersion": 2, "dictations": [{"notText": 1}, "bare"]})");
  touch(historyFile(), now_);
  put(mainFile(), R"({"schemaVersion": 2, "words": [{"text": "ohne id"}], "unknownKey": 5})");
  auto s = store();
  QuorvinData d = s->load();
  EXPECT_TRUE(d.dictations.empty());
  EXPECT_TRUE(d.words.empty());
  s->save(d);
  auto h = readJson(historyFile());
  ASSERT_EQ(h["dictations"].size(), 2u);
  EXPECT_EQ(h["dictations"][0]["notText"], 1);
  EXPECT_TRUE(h["dictations"][0].contains("murvelKeptSince"));
  EXPECT_EQ(h["dictations"][1], "bare");
  auto m = readJson(mainFile());
  EXPECT_EQ(m["words"].size(), 1u);
  EXPECT_FALSE(m.contains("unknownKey"));

  // Eight days later the undated raw dictation is gone under seven-day retention.
  now_ += 8 * 24h;
  auto later = store();
  QuorvinData again = later->load();
  later->save(again);
  h = readJson(historyFile());
  ASSERT_EQ(h["dictations"].size(), 1u);
  EXPECT_EQ(h["dictations"][0], "bare");
}

TEST_F(StoreTest, LoadWithoutHistory) {
  put(mainFile(), R"({"schemaVersion": 2})");
  EXPECT_THROW(store()->loadWithoutHistory(), StoreError);
  put(historyFile(), R"({"schemaVersion": 2})");
  put(mainFile(), R"({"schemaVersion": 2, "profiles": [{"id": "x", "name": "X"}, {"name": "no id"}]})");
  std::string before = read(mainFile());
  QuorvinData d = store()->loadWithoutHistory();
  ASSERT_EQ(d.profiles.size(), 1u);
  EXPECT_EQ(d.profiles[0].id, "x");
  EXPECT_EQ(read(mainFile()), before);
}

TEST_F(StoreTest, UpdateIsAtomicAcrossThreads) {
  auto s = store();
  s->save(QuorvinData());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        s->update([&](QuorvinData& d) { d.contactNames.push_back(std::to_string(t) + "-" + std::to_string(i)); });
    });
  for (auto& th : threads) th.join();
  s->invalidate();
  EXPECT_EQ(s->load().contactNames.size(), 40u);
  auto fresh = store();
  EXPECT_EQ(fresh->load().contactNames.size(), 40u);
  EXPECT_EQ(fresh->revision(), 41);
}

TEST_F(StoreTest, UpdateBodyFailureSavesNothingAndReentryIsRefused) {
  auto s = store();
  s->save(QuorvinData());
  std::string before = read(mainFile());
  EXPECT_THROW(s->update([](QuorvinData& d) -> int {
    d.contactNames.push_back("x");
    throw std::runtime_error("no");
  }),
               std::runtime_error);
  EXPECT_EQ(read(mainFile()), before);
  EXPECT_EQ(s->revision(), 1);
  EXPECT_THROW(s->update([&](QuorvinData&) { s->load(); }), std::logic_error);
  EXPECT_EQ(s->update([](QuorvinData& d) { return d.profiles.size(); }), 4u);
}

TEST_F(StoreTest, SaveRulesAndDeleteAll) {
  auto first = store();
  first->save(QuorvinData());
  auto notLoaded = store();
  EXPECT_THROW(notLoaded->save(QuorvinData()), StoreError);
  auto ro = store(true, true);
  EXPECT_THROW(ro->deleteAll(), StoreError);
  EXPECT_THROW(ro->appendPending(dictation("x", now_)), StoreError);
  auto s = store();
  s->deleteAll();
  EXPECT_FALSE(fs::exists(mainFile()));
  EXPECT_FALSE(fs::exists(historyFolder()));
  EXPECT_FALSE(fs::exists(bootFile()));
  EXPECT_NO_THROW(s->save(QuorvinData()));
  EXPECT_EQ(readJson(mainFile())["writeRevision"], 1);
}

TEST_F(StoreTest, MigrationOfOldAndDamagedVersions) {
  for (const char* version : {"", R"("schemaVersion": 1, )", R"("schemaVersion": 0, )", R"("schemaVersion": -4, )",
                              R"("schemaVersion": "2", )"}) {
    put(mainFile(), std::string("{") + version + R"("profiles": []})");
    auto s = store();
    QuorvinData d = s->load();
    EXPECT_EQ(d.schemaVersion, 2) << version;
    EXPECT_TRUE(d.profiles.empty());
    fs::remove_all(historyFolder());
    fs::remove(bootFile());
  }
}

TEST_F(StoreTest, BootFileKeptInStep) {
  auto s = store();
  QuorvinData d;
  d.settings.selection = ProfileSelection::profile("mail");
  s->save(d);
  auto boot = s->readBoot();
  ASSERT_TRUE(boot);
  EXPECT_EQ(boot->revision, 1);
  ASSERT_EQ(boot->profiles.size(), 1u);
  EXPECT_EQ(boot->profiles[0].tone, Tone::polite);
  // A stale boot file is rewritten at the next load.
  put(bootFile(), R"({"schemaVersion": 1})");
  auto t = store();
  t->load();
  EXPECT_EQ(t->readBoot(), QuorvinBoot(d, 1));
  // A newer boot file is not read and is removed, not overwritten.
  put(bootFile(), R"({"schemaVersion": 2})");
  EXPECT_EQ(t->readBoot(), std::nullopt);
  t->save(d);
  EXPECT_FALSE(fs::exists(bootFile()));
}

}  // namespace
}  // namespace quorvin::testing
