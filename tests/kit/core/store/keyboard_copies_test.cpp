/*
 * Exercises the JSON copies the keyboard reads. Saving a store writes a vocabulary file and a
 * last-dictation file into the history folder, and KeyboardCopies reads them back or returns
 * nothing. A vocabulary copy counts if it is no older than its sources and has the expected shape;
 * loading a store rewrites an outdated one. The tests steer staleness by setting file times
 * directly.
 */
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/store/keyboard_copies.h"
#include "store_fixture.h"

namespace quorvin::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(StoreTest, KeyboardCopiesFollowWrites) {
  auto s = store();
  QuorvinData d;
  d.add(dictation("neun", now_ - 1h));
  d.add(dictation("zehn", now_));
  d.words.push_back(Word{Uuid::random(), "Quinoa", false, std::nullopt, std::nullopt});
  d.contactNames = {"Anna"};
  d.snippets.push_back(Snippet{Uuid::random(), "mfg", "Mit freundlichen Grüßen"});
  s->save(d);
  auto vocab = KeyboardCopies::readVocabulary(*s);
  ASSERT_TRUE(vocab);
  EXPECT_EQ(*vocab, KeyboardCopies::Vocabulary({"Quinoa"}, {"Anna"}, {{"mfg", "Mit freundlichen Grüßen"}}));
  auto last = KeyboardCopies::readLast(*s);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "zehn");
  // Position 1 is right after the opening brace, so createdAt is the first key and no space
  // precedes it.
  EXPECT_EQ(read(historyFolder() / "keyboard-last.json").find("\"createdAt\""), 1u);  // sorted, compact

  // Switching history off has to delete the existing copy on the next save, or the dictated text
  // would stay on disk.
  d.settings.historyEnabled = false;
  s->save(d);
  EXPECT_FALSE(fs::exists(historyFolder() / "keyboard-last.json"));
  EXPECT_EQ(KeyboardCopies::readLast(*s), std::nullopt);
}

TEST_F(StoreTest, KeyboardCopiesAreNoneWhenStaleOrForeign) {
  auto s = store();
  QuorvinData d;
  d.add(dictation("x", now_));
  s->save(d);
  fs::path vocab = historyFolder() / "keyboard-vocabulary.json";
  // Same date as the sources: not stale. Older: stale.
  auto t = *QuorvinStore::modificationDate(mainFile());
  touch(vocab, t);
  touch(historyFile(), t);
  touch(mainFile(), t);
  EXPECT_TRUE(KeyboardCopies::readVocabulary(*s));
  touch(vocab, t - 10s);
  EXPECT_EQ(KeyboardCopies::readVocabulary(*s), std::nullopt);
  auto again = store();
  again->load();  // refreshIfNeeded rewrites the outdated copy
  EXPECT_TRUE(KeyboardCopies::readVocabulary(*again));

  // Each text is dated an hour after the sources, so only its content can cause the refusal: wrong
  // version, version as a string, no contactNames, an array, cut-off JSON.
  for (const char* text : {R"({"schemaVersion": 2, "words": [], "contactNames": [], "snippets": []})",
                           R"({"schemaVersion": "1", "words": [], "contactNames": [], "snippets": []})",
                           R"({"schemaVersion": 1, "words": [], "snippets": []})", "[]", "{"}) {
    put(vocab, text);
    touch(vocab, t + 1h);
    EXPECT_EQ(KeyboardCopies::readVocabulary(*s), std::nullopt) << text;
  }
  // The shape is right here, but an empty text still counts as no last dictation.
  put(historyFolder() / "keyboard-last.json", R"({"schemaVersion": 1, "text": "", "createdAt": "2026-03-10T12:00:00Z"})");
  touch(historyFolder() / "keyboard-last.json", t + 1h);
  EXPECT_EQ(KeyboardCopies::readLast(*s), std::nullopt);
}

TEST_F(StoreTest, RefreshWritesNothingWhenCopiesAreCurrent) {
  auto s = store();
  QuorvinData d;
  d.add(dictation("x", now_));
  s->save(d);
  // A rewrite would stamp the current time, so finding this future time again proves that nothing
  // was written. Whole seconds keep the comparison exact.
  auto later = std::chrono::floor<std::chrono::seconds>(*QuorvinStore::modificationDate(mainFile())) + 1h;
  touch(historyFolder() / "keyboard-vocabulary.json", later);
  touch(historyFolder() / "keyboard-last.json", later);
  KeyboardCopies::refreshIfNeeded(d, *s);
  EXPECT_EQ(QuorvinStore::modificationDate(historyFolder() / "keyboard-vocabulary.json"), later);
  EXPECT_EQ(QuorvinStore::modificationDate(historyFolder() / "keyboard-last.json"), later);
}

TEST_F(StoreTest, FailedCopyIsRemovedAndNoted) {
  // A regular file used as the parent folder makes the write fail whatever the user's permissions.
  fs::path blocker = folder_ / "not-a-folder";
  put(blocker, "file");
  put(folder_ / "copy.json", "old");
  KeyboardCopies::writeOrRemove(kitjson::Json{{"a", 1}}, blocker / "copy.json", blocker);
  auto notes = Diagnostics::recentEvents(1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("Speicher: Kopie für die Tastatur nicht geschrieben, alte entfernt ("), std::string::npos);
  // No content means removal: the old file goes and nothing replaces it.
  KeyboardCopies::writeOrRemove(std::nullopt, folder_ / "copy.json", folder_);
  EXPECT_FALSE(fs::exists(folder_ / "copy.json"));
}

}  // namespace
}  // namespace quorvin::testing
