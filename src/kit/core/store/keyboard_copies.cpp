#include "kit/core/store/keyboard_copies.h"

#include "base/atomic_file.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/store/quorvin_store.h"
#include "kit/core/store/store_files.h"

namespace quorvin {

namespace mj = murvel::json;
using kitjson::Json;

namespace {

template <class T>
std::optional<T> readCopy(const std::filesystem::path& url, const std::vector<std::filesystem::path>& sources) {
  auto date = KeyboardCopies::modificationDate(url);
  if (!date || KeyboardCopies::isStale(*date, sources)) return std::nullopt;
  try {
    auto bytes = murvel::readFile(url, 64u * 1024u * 1024u);
    if (!bytes) return std::nullopt;
    Json j = kitjson::decode(*bytes);
    if (!j.is_object()) return std::nullopt;
    if (auto v = kitjson::schemaVersion(j); v && *v > KeyboardCopies::currentSchemaVersion) return std::nullopt;
    return T::fromJson(j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

KeyboardCopies::Vocabulary::Vocabulary(std::vector<std::string> w, std::vector<std::string> c, std::vector<Shortcut> s)
    : words(std::move(w)), contactNames(std::move(c)), snippets(std::move(s)) {}

KeyboardCopies::Vocabulary::Vocabulary(const QuorvinData& data) : contactNames(data.contactNames) {
  for (const Word& w : data.words) words.push_back(w.text);
  for (const Snippet& s : data.snippets) snippets.push_back({s.trigger, s.expansion});
}

Json KeyboardCopies::Vocabulary::toJson() const {
  Json list = Json::array();
  for (const Shortcut& s : snippets) list.push_back({{"trigger", s.trigger}, {"expansion", s.expansion}});
  return {{"schemaVersion", schemaVersion}, {"words", words}, {"contactNames", contactNames}, {"snippets", list}};
}

KeyboardCopies::Vocabulary KeyboardCopies::Vocabulary::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "vocabulary");
  Vocabulary out;
  out.schemaVersion = mj::requiredField<std::int64_t>(o, "schemaVersion");
  out.words = mj::stringList(mj::requiredValue(o, "words"), "words");
  out.contactNames = mj::stringList(mj::requiredValue(o, "contactNames"), "contactNames");
  out.snippets = mj::decodeList<Shortcut>(mj::requiredValue(o, "snippets"), "snippets", [](const Json& e) {
    const Json& s = mj::asObject(e, "shortcut");
    return Shortcut{mj::requiredField<std::string>(s, "trigger"), mj::requiredField<std::string>(s, "expansion")};
  });
  return out;
}

Json KeyboardCopies::Last::toJson() const {
  return {{"schemaVersion", schemaVersion}, {"text", text}, {"createdAt", kitjson::encodeDate(createdAt)}};
}

KeyboardCopies::Last KeyboardCopies::Last::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "last");
  Last out;
  out.schemaVersion = mj::requiredField<std::int64_t>(o, "schemaVersion");
  out.text = mj::requiredField<std::string>(o, "text");
  out.createdAt = mj::requiredField<TimePoint>(o, "createdAt");
  return out;
}

std::filesystem::path KeyboardCopies::vocabularyURL(const QuorvinStore& store) {
  return store.historyFolder() / vocabularyName;
}
std::filesystem::path KeyboardCopies::lastURL(const QuorvinStore& store) { return store.historyFolder() / lastName; }

std::optional<KeyboardCopies::Vocabulary> KeyboardCopies::readVocabulary(const QuorvinStore& store) {
  return readCopy<Vocabulary>(vocabularyURL(store), {store.fileURL(), store.historyURL()});
}

std::optional<KeyboardCopies::Last> KeyboardCopies::readLast(const QuorvinStore& store) {
  auto last = readCopy<Last>(lastURL(store), {store.historyURL()});
  if (last && last->text.empty()) return std::nullopt;
  return last;
}

std::optional<TimePoint> KeyboardCopies::modificationDate(const std::filesystem::path& url) {
  return storefiles::modificationDate(url);
}

bool KeyboardCopies::isStale(TimePoint date, const std::vector<std::filesystem::path>& sources) {
  for (const auto& s : sources)
    if (auto d = modificationDate(s); d && *d > date) return true;
  return false;
}

void KeyboardCopies::refreshIfNeeded(const QuorvinData& data, const QuorvinStore& store) {
  auto vocab = vocabularyURL(store);
  auto last = lastURL(store);
  bool lastWanted = data.settings.historyEnabled && !data.dictations.empty();
  auto vocabDate = modificationDate(vocab);
  bool vocabNeeds = !vocabDate || isStale(*vocabDate, {store.fileURL(), store.historyURL()});
  auto lastDate = modificationDate(last);
  bool lastNeeds = !lastDate || isStale(*lastDate, {store.historyURL()});
  if (vocabNeeds || (lastWanted && lastNeeds) || (!lastWanted && storefiles::present(last)))
    write(data, store.historyFolder());
}

void KeyboardCopies::write(const QuorvinData& data, const std::filesystem::path& folder) {
  writeOrRemove(Vocabulary(data).toJson(), folder / vocabularyName, folder);
  std::optional<Json> last;
  if (data.settings.historyEnabled) {
    auto recent = data.recent();
    if (!recent.empty()) last = Last(recent.front().text, recent.front().createdAt).toJson();
  }
  writeOrRemove(last, folder / lastName, folder);
}

void KeyboardCopies::writeOrRemove(const std::optional<Json>& json, const std::filesystem::path& url,
                                   const std::filesystem::path& folder) {
  if (!json) {
    storefiles::removeFile(url);
    return;
  }
  try {
    storefiles::ensureFolder(folder);
    storefiles::excludeFromBackup(folder);
    storefiles::writeAtomically(url, kitjson::encode(*json));
    storefiles::excludeFromBackup(url);
  } catch (const std::exception& e) {
    storefiles::removeFile(url);
    Diagnostics::note("Speicher: Kopie für die Tastatur nicht geschrieben, alte entfernt (" + Diagnostics::errorType(e) + ")");
  }
}

}  // namespace quorvin
