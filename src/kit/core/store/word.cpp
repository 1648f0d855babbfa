#include "kit/core/store/word.h"

#if !__has_include("kit/core/store/records.h")

namespace quorvin {

namespace json = murvel::json;

json::Json Word::toJson() const {
  json::Json j = json::Json::object();
  j["id"] = json::encode(id);
  j["text"] = text;
  j["fromContacts"] = fromContacts;
  if (heard) j["heard"] = *heard;
  if (addedAt) j["addedAt"] = json::encode(*addedAt);
  return j;
}

Word Word::fromJson(const json::Json& j) {
  const json::Json& obj = json::asObject(j, "word");
  Word w;
  w.id = json::requiredField<murvel::Uuid>(obj, "id");
  w.text = json::requiredField<std::string>(obj, "text");
  w.fromContacts = json::requiredField<bool>(obj, "fromContacts");
  w.heard = json::optionalField<std::string>(obj, "heard");
  w.addedAt = json::optionalField<murvel::TimePoint>(obj, "addedAt");
  return w;
}

}  // namespace quorvin

#endif
