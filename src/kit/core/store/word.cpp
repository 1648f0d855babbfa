#include "kit/core/store/word.h"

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

std::size_t std::hash<quorvin::Word>::operator()(const quorvin::Word& w) const noexcept {
  std::size_t h = std::hash<murvel::Uuid>()(w.id);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>()(w.text));
  mix(w.fromContacts ? 1 : 0);
  mix(w.heard ? std::hash<std::string>()(*w.heard) : 0x5bd1e995);
  mix(w.addedAt ? std::hash<long long>()(w.addedAt->time_since_epoch().count()) : 0x27d4eb2f);
  return h;
}
