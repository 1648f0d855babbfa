/*
 * Builds, reads and writes the store's full record and the small boot record, and derives each
 * from the other. A boot record copies some settings and the values of at most two profiles; the
 * substitute full record lays these over its defaults. Reading the full record is forgiving key by
 * key, whereas reading a boot record throws when a required field is missing or wrong.
 * QuorvinData::fromJson does not compare versions, so Migrator::migrate has to raise or refuse the
 * raw object beforehand.
 */
#include "kit/core/store/quorvin_data.h"

#include <algorithm>

#include "base/text.h"
#include "kit/core/foundation/l10n.h"

namespace quorvin {

namespace mj = murvel::json;
using kitjson::Json;

namespace {

// 7 days of 86,400 seconds each.
constexpr auto kSevenDays = std::chrono::seconds(604800);

// QuorvinBoot::fromJson matches the stored name against this table while toJson writes rawValue,
// so both have to use the same names.
const mj::CaseTable<HistoryRetention>& retentionCases() {
  static const mj::CaseTable<HistoryRetention> t = {{HistoryRetention::sevenDays, "sevenDays"},
                                                   {HistoryRetention::forever, "forever"}};
  return t;
}

// A list decoded as a whole; one bad element, or a value that is no array, gives nothing.
template <class T, class F>
std::optional<std::vector<T>> wholeList(const Json& obj, std::string_view key, F&& decode) {
  const Json* v = mj::find(obj, key);
  if (!v || !v->is_array()) return std::nullopt;
  try {
    return mj::decodeList<T>(*v, key, decode);
  } catch (const mj::DecodeError&) {
    return std::nullopt;
  }
}

template <class T>
Json listJson(const std::vector<T>& items) {
  // An explicit array keeps an empty list an array in the file. wholeList takes any other type as
  // absent, which for profiles would bring the starters back.
  Json a = Json::array();
  for (const T& i : items) a.push_back(i.toJson());
  return a;
}

}  // namespace

// Starts from the member defaults, so profiles already holds the starters, while dictations,
// words, contact names and snippets stay empty.
QuorvinData::QuorvinData(const QuorvinBoot& boot) {
  settings.onboardingDone = boot.onboardingDone;
  settings.onboardingStep = boot.onboardingStep;
  settings.languageCode = boot.languageCode;
  settings.selection = boot.selection;
  settings.historyEnabled = boot.historyEnabled;
  settings.historyRetention = boot.historyRetention;
  settings.hapticsEnabled = boot.hapticsEnabled;
  settings.setup.quickStartProfile = boot.quickStartProfile;
  for (const QuorvinBoot::ProfileValues& v : boot.profiles) {
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == v.id; });
    // A known id only has its tone, polish and goal overwritten. An unknown id is added if it is
    // not a starter, and an unknown starter is skipped.
    if (it != profiles.end()) {
      it->tone = v.tone;
      it->polish = v.polish;
      it->goal = v.goal;
    } else if (!v.isStarter) {
      // The boot record carries no profile name, so a localised substitute name is shown instead.
      profiles.push_back(Profile{v.id, L10n::string(L10n::key("profile.locked.name")), v.tone, v.goal, "de-DE", false,
                                 {}, std::nullopt, v.polish, {}});
    }
  }
}

std::vector<Dictation> QuorvinData::recent() const {
  std::vector<Dictation> out = dictations;
  std::stable_sort(out.begin(), out.end(), [](const Dictation& a, const Dictation& b) { return a.createdAt > b.createdAt; });
  return out;
}

// The pointer refers into profiles and is valid only until that vector changes. No id and an
// unknown id both give null.
const Profile* QuorvinData::profile(const std::optional<std::string>& id) const {
  if (!id) return nullptr;
  for (const Profile& p : profiles)
    if (p.id == *id) return &p;
  return nullptr;
}

bool QuorvinData::add(Dictation d) {
  // Trimming serves the check only; the text is stored with its outer white space.
  if (murvel::text::trimmed(d.text).empty()) return false;
  dictations.push_back(std::move(d));
  return true;
}

void QuorvinData::applyRetention(TimePoint now) {
  if (settings.historyRetention == HistoryRetention::forever) return;
  TimePoint cutoff = now - kSevenDays;
  // The comparison is strict: a dictation created exactly seven days before now stays, and one
  // created a second earlier goes.
  std::erase_if(dictations, [&](const Dictation& d) { return d.createdAt < cutoff; });
}

Json QuorvinData::toJson() const {
  return {{"schemaVersion", schemaVersion}, {"dictations", listJson(dictations)},
          {"profiles", listJson(profiles)}, {"words", listJson(words)},
          {"settings", settings.toJson()},  {"contactNames", contactNames},
          {"snippets", listJson(snippets)}};
}

QuorvinData QuorvinData::fromJson(const Json& v, TimePoint now) {
  const Json& o = mj::asObject(v, "data");
  QuorvinData d;
  d.schemaVersion = kitjson::tolerant<std::int64_t>(o, "schemaVersion").value_or(currentSchemaVersion);
  d.dictations = wholeList<Dictation>(o, "dictations", [&](const Json& e) { return Dictation::fromJson(e, now); })
                     .value_or(std::vector<Dictation>{});
  // The starters replace only a list that is missing or cannot be decoded; a stored empty array
  // stays empty.
  d.profiles = wholeList<Profile>(o, "profiles", Profile::fromJson).value_or(Profile::starters());
  d.words = wholeList<Word>(o, "words", Word::fromJson).value_or(std::vector<Word>{});
  if (const Json* s = mj::find(o, "settings")) {
    try {
      // If fromJson throws, the assignment does not happen and the default settings remain,
      // without affecting the other keys.
      d.settings = Settings::fromJson(*s);
    } catch (const mj::DecodeError&) {
    }
  }
  d.contactNames = kitjson::tolerantStrings(o, "contactNames").value_or(std::vector<std::string>{});
  d.snippets = wholeList<Snippet>(o, "snippets", Snippet::fromJson).value_or(std::vector<Snippet>{});
  return d;
}

QuorvinBoot::QuorvinBoot(const QuorvinData& data, std::optional<std::int64_t> rev) : revision(rev) {
  const Settings& s = data.settings;
  onboardingDone = s.onboardingDone;
  onboardingStep = s.onboardingStep;
  languageCode = s.languageCode;
  selection = s.selection;
  quickStartProfile = s.setup.quickStartProfile;
  historyEnabled = s.historyEnabled;
  historyRetention = s.historyRetention;
  hapticsEnabled = s.hapticsEnabled;
  // Collects the selected and the quick-start profile without repeating an id, so the record gets
  // zero to two profiles. If both name "a", it is stored once; an id that data does not know is
  // left out.
  std::vector<std::string> ids;
  if (selection.profileID()) ids.push_back(*selection.profileID());
  if (auto q = quickStartProfile.profileID(); q && std::find(ids.begin(), ids.end(), *q) == ids.end())
    ids.push_back(*q);
  for (const std::string& id : ids)
    if (const Profile* p = data.profile(id)) profiles.push_back({p->id, p->isStarter, p->tone, p->polish, p->goal});
}

Json QuorvinBoot::toJson() const {
  Json list = Json::array();
  for (const ProfileValues& p : profiles)
    list.push_back({{"id", p.id},
                    {"isStarter", p.isStarter},
                    {"tone", std::string(rawValue(p.tone))},
                    {"polish", p.polish},
                    {"goal", std::string(rawValue(p.goal))}});
  Json j = {{"schemaVersion", schemaVersion},
            {"onboardingDone", onboardingDone},
            {"onboardingStep", onboardingStep},
            {"languageCode", languageCode},
            {"selection", selection.toJson()},
            {"quickStartProfile", quickStartProfile.toJson()},
            {"profiles", list},
            {"historyEnabled", historyEnabled},
            {"historyRetention", std::string(rawValue(historyRetention))},
            {"hapticsEnabled", hapticsEnabled}};
  // The key is written only when there is a revision, and fromJson reads it as optional to match.
  if (revision) j["revision"] = *revision;
  return j;
}

QuorvinBoot QuorvinBoot::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "boot");
  QuorvinBoot b;
  b.schemaVersion = mj::requiredField<std::int64_t>(o, "schemaVersion");
  b.onboardingDone = mj::requiredField<bool>(o, "onboardingDone");
  b.onboardingStep = mj::requiredField<std::int64_t>(o, "onboardingStep");
  b.languageCode = mj::requiredField<std::string>(o, "languageCode");
  b.selection = ProfileSelection::fromJson(mj::requiredValue(o, "selection"));
  b.quickStartProfile = ProfileSelection::fromJson(mj::requiredValue(o, "quickStartProfile"));
  b.profiles = mj::decodeList<ProfileValues>(mj::requiredValue(o, "profiles"), "profiles", [](const Json& e) {
    const Json& p = mj::asObject(e, "profile");
    auto tone = toneFromRaw(mj::requiredField<std::string>(p, "tone"));
    auto goal = goalFromRaw(mj::requiredField<std::string>(p, "goal"));
    // A name this build does not know is raised as a DecodeError, like a missing field, so callers
    // have one kind of failure to handle.
    if (!tone || !goal) throw mj::DecodeError("unknown tone or goal");
    return ProfileValues{mj::requiredField<std::string>(p, "id"), mj::requiredField<bool>(p, "isStarter"), *tone,
                         mj::requiredField<bool>(p, "polish"), *goal};
  });
  b.historyEnabled = mj::requiredField<bool>(o, "historyEnabled");
  b.historyRetention = mj::decodeCase(retentionCases(), mj::requiredValue(o, "historyRetention"), "historyRetention");
  b.hapticsEnabled = mj::requiredField<bool>(o, "hapticsEnabled");
  b.revision = mj::optionalField<std::int64_t>(o, "revision");
  return b;
}

const char* StoreError::what() const noexcept {
  // The numbers follow the order of the alternatives in StoreError::Value; reordering the variant
  // would attach the wrong texts.
  switch (value_.index()) {
    case 0: return "unsupported schema";
    case 1: return "not readable";
    case 2: return "read only";
    default: return "not loaded";
  }
}

// Entry 0 leads from schema 1 to 2, entry 1 would lead from 2 to 3. Raising currentSchemaVersion
// needs a new step at the end, because migrate indexes this list without a bounds check.
const std::vector<Migrator::Step>& Migrator::steps() {
  // Schema 2 reads schema-1 data unchanged; only the number changes.
  static const std::vector<Step> list = {[](Json&) {}};
  return list;
}

void Migrator::migrate(Json& object) {
  // A missing version, or one that is not a whole number, counts as schema 1.
  std::int64_t version = kitjson::schemaVersion(object).value_or(1);
  // The check comes before any change, so a newer object is left untouched when this throws.
  if (version > QuorvinData::currentSchemaVersion) throw StoreError::unsupportedSchema(version);
  if (version == QuorvinData::currentSchemaVersion) return;
  // A damaged or foreign file may carry 0 or less: it is read as the oldest schema.
  for (std::int64_t v = std::max<std::int64_t>(version, 1); v < QuorvinData::currentSchemaVersion; ++v) {
    // A stored 0 starts at v = 1, runs steps()[0] and is then marked as 2, which ends the loop.
    steps()[static_cast<size_t>(v - 1)](object);
    object["schemaVersion"] = v + 1;
  }
}

}  // namespace quorvin
