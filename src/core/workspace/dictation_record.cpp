#include "core/workspace/dictation_record.h"

#include <unicode/utf8.h>

#include "base/text.h"
#include "core/workspace/hash_combine.h"

namespace murvel {

size_t DictationRecord::wordCount() const {
  size_t count = 0;
  bool inWord = false;
  const char* s = finalText.data();
  int32_t length = static_cast<int32_t>(finalText.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    bool separator = c >= 0 && text::isWhiteSpaceOrLineBreak(c);
    if (!separator && !inWord) ++count;
    inWord = !separator;
  }
  return count;
}

DictationRecord DictationRecord::fromJson(const json::Json& obj) {
  json::asObject(obj, "dictation");
  using json::optionalField;
  using json::requiredField;
  DictationRecord r;
  r.id = requiredField<Uuid>(obj, "id");
  r.createdAt = requiredField<TimePoint>(obj, "createdAt");
  r.rawText = requiredField<std::string>(obj, "rawText");
  r.finalText = requiredField<std::string>(obj, "finalText");
  r.modeID = requiredField<std::string>(obj, "modeID");
  r.modeName = requiredField<std::string>(obj, "modeName");
  r.appName = optionalField<std::string>(obj, "appName");
  r.appBundleID = optionalField<std::string>(obj, "appBundleID");
  r.audioDurationSeconds = requiredField<double>(obj, "audioDurationSeconds");
  r.asrMs = requiredField<std::int64_t>(obj, "asrMs");
  r.llmMs = requiredField<std::int64_t>(obj, "llmMs");
  r.engineName = requiredField<std::string>(obj, "engineName");
  r.wasCommandMode = requiredField<bool>(obj, "wasCommandMode");
  r.selectedInput = optionalField<std::string>(obj, "selectedInput");
  r.audioFileName = optionalField<std::string>(obj, "audioFileName");
  return r;
}

json::Json DictationRecord::toJson() const {
  json::Json j = json::Json::object();
  j["id"] = json::encode(id);
  j["createdAt"] = json::encode(createdAt);
  j["rawText"] = rawText;
  j["finalText"] = finalText;
  j["modeID"] = modeID;
  j["modeName"] = modeName;
  j["audioDurationSeconds"] = json::finiteOr(audioDurationSeconds, 0);
  j["asrMs"] = asrMs;
  j["llmMs"] = llmMs;
  j["engineName"] = engineName;
  j["wasCommandMode"] = wasCommandMode;
  if (appName) j["appName"] = *appName;
  if (appBundleID) j["appBundleID"] = *appBundleID;
  if (selectedInput) j["selectedInput"] = *selectedInput;
  if (audioFileName) j["audioFileName"] = *audioFileName;
  return j;
}

}  // namespace murvel

size_t std::hash<murvel::DictationRecord>::operator()(const murvel::DictationRecord& r) const noexcept {
  using murvel::hashCombine;
  size_t seed = murvel::hashAll(r.id, r.rawText, r.finalText, r.modeID, r.modeName, r.audioDurationSeconds, r.asrMs,
                                r.llmMs, r.engineName, r.wasCommandMode);
  hashCombine(seed, std::hash<long long>{}(r.createdAt.time_since_epoch().count()));
  for (const auto* o : {&r.appName, &r.appBundleID, &r.selectedInput, &r.audioFileName})
    hashCombine(seed, std::hash<std::optional<std::string>>{}(*o));
  return seed;
}
