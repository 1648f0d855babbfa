/*
 * Turns HUD states, commands and events into single lines of compact JSON and back. A sender
 * encodes a value to one line; a receiver collects bytes in a buffer, lets takeHudHelperLines cut
 * out the finished lines and decodes each on its own, where nullopt means the line is to be
 * ignored. Names for phases and events come from two tables that both directions read.
 * hudSnapshotOf and applyHudSnapshot join this to the model: one reads a full state out, the other
 * sets it. No state is kept here between calls.
 */
#include "app/ui/hud_helper_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>

#include "app/ui/hud_model.h"

namespace murvel {

namespace {

// Encoding and decoding both search this table. A kind without an entry would be sent without
// "kind", and decodeState would then refuse the whole state, so a new kind needs a row here and a
// larger array size.
constexpr std::array<std::pair<DictationPhase::Kind, const char*>, 7> kKinds = {{
    {DictationPhase::Kind::idle, "idle"},
    {DictationPhase::Kind::recording, "recording"},
    {DictationPhase::Kind::transcribing, "transcribing"},
    {DictationPhase::Kind::refining, "refining"},
    {DictationPhase::Kind::done, "done"},
    {DictationPhase::Kind::learnSuggestion, "learnSuggestion"},
    {DictationPhase::Kind::error, "error"},
}};

// An event without a row here encodes to an empty byte array and can't be decoded.
constexpr std::array<std::pair<HudHelperEvent, const char*>, 5> kEvents = {{
    {HudHelperEvent::shown, "shown"},
    {HudHelperEvent::clickPill, "clickPill"},
    {HudHelperEvent::clickRecordingDot, "clickRecordingDot"},
    {HudHelperEvent::acceptLearnedWord, "acceptLearnedWord"},
    {HudHelperEvent::dismissLearnedWord, "dismissLearnedWord"},
}};

QString str(const std::string& s) { return QString::fromStdString(s); }
// toString gives an empty string for a missing key or a value of another type, so absent texts
// decode as empty instead of failing.
std::string str(const QJsonValue& v) { return v.toString().toStdString(); }

QJsonObject encodeState(const HudSnapshot& s) {
  QJsonObject phase;
  for (const auto& [kind, name] : kKinds) {
    if (kind == s.phase.kind) phase["kind"] = QLatin1String(name);
  }
  phase["handsFree"] = s.phase.handsFree;
  phase["withoutSpeechModel"] = s.phase.withoutSpeechModel;
  phase["engineName"] = str(s.phase.engineName);
  phase["preview"] = str(s.phase.preview);
  phase["totalMs"] = s.phase.totalMs;
  phase["pasted"] = s.phase.pasted;
  phase["copied"] = s.phase.copied;
  phase["targetAppID"] = str(s.phase.targetAppID);
  phase["spoken"] = str(s.phase.spoken);
  phase["written"] = str(s.phase.written);
  phase["message"] = str(s.phase.message);
  QJsonArray bars;
  // JSON numbers are doubles, and widening a float is exact, so a bar comes back as the same
  // float.
  for (float b : s.bars) bars.append(static_cast<double>(b));
  QJsonObject context{{"appName", s.context.appName},
                      {"modeName", s.context.modeName},
                      {"commandMode", s.context.commandMode},
                      {"translationCode", s.context.translationCode}};
  QJsonObject meeting{
      {"recording", s.meeting.recording}, {"elapsed", s.meeting.elapsedSeconds}, {"sourceApp", s.meeting.sourceApp}};
  return {
      {"phase", phase},    {"bars", bars}, {"elapsed", s.elapsed}, {"context", context}, {"demoPinned", s.demoPinned},
      {"meeting", meeting}};
}

// The phase kind is the one required field. Flags, numbers and texts that are missing or of the
// wrong type fall back to false, 0 or empty.
std::optional<HudSnapshot> decodeState(const QJsonObject& o) {
  const QJsonObject phase = o["phase"].toObject();
  HudSnapshot s;
  bool known = false;
  for (const auto& [kind, name] : kKinds) {
    if (phase["kind"].toString() == QLatin1String(name)) {
      s.phase.kind = kind;
      known = true;
    }
  }
  // Without this the snapshot would keep its default kind and show a phase the sender never named.
  if (!known) return std::nullopt;
  s.phase.handsFree = phase["handsFree"].toBool();
  s.phase.withoutSpeechModel = phase["withoutSpeechModel"].toBool();
  s.phase.engineName = str(phase["engineName"]);
  s.phase.preview = str(phase["preview"]);
  s.phase.totalMs = phase["totalMs"].toInt();
  s.phase.pasted = phase["pasted"].toBool();
  s.phase.copied = phase["copied"].toBool();
  s.phase.targetAppID = str(phase["targetAppID"]);
  s.phase.spoken = str(phase["spoken"]);
  s.phase.written = str(phase["written"]);
  s.phase.message = str(phase["message"]);
  for (const QJsonValue& b : o["bars"].toArray()) {
    const double v = b.toDouble();
    // A bar that is no number counts as 0 instead of being skipped, so the bars after it keep
    // their places.
    s.bars.append(std::isfinite(v) ? static_cast<float>(v) : 0.0f);
  }
  const double elapsed = o["elapsed"].toDouble();
  s.elapsed = std::isfinite(elapsed) ? elapsed : 0;
  const QJsonObject context = o["context"].toObject();
  s.context = {context["appName"].toString(), context["modeName"].toString(), context["commandMode"].toBool(),
               context["translationCode"].toString()};
  const QJsonObject meeting = o["meeting"].toObject();
  const double meetingElapsed = meeting["elapsed"].toDouble();
  s.meeting = {meeting["recording"].toBool(), std::isfinite(meetingElapsed) ? meetingElapsed : 0,
               meeting["sourceApp"].toString()};
  s.demoPinned = o["demoPinned"].toBool();
  return s;
}

// Compact output has no line breaks, and JSON escapes those inside strings, so the '\n' added here
// is the only one. takeHudHelperLines relies on that to find the end of a message.
QByteArray line(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; }

// Gives nullopt for broken JSON, for an empty line and for a top-level array.
std::optional<QJsonObject> object(const QByteArray& line) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

}  // namespace

HudSnapshot hudSnapshotOf(const HudModel& model) {
  // Filled by position: the order must follow the fields of HudSnapshot.
  return {model.phaseValue(), model.spectrumBars(), model.recordingElapsed(),
          model.context(),    model.demoPinned(),   model.meeting()};
}

// The phase goes last: setPhase emits phaseChanged at once, and whoever reacts to it must already
// find the new context, bars and meeting. When a text is done in another application, for example,
// doneCaption then names the new application and not the previous one. Setters whose value is
// unchanged emit nothing, so applying the same snapshot again is quiet.
void applyHudSnapshot(HudModel& model, const HudSnapshot& state) {
  model.setContext(state.context);
  model.setSpectrumBars(state.bars);
  model.setRecordingElapsed(state.elapsed);
  model.setDemoPinned(state.demoPinned);
  model.setMeeting(state.meeting);
  model.setPhase(state.phase);
}

// The single key names the kind and its value carries the data, as in {"show":"top"}.
QByteArray encodeHudHelperCommand(const HudHelperCommand& c) {
  switch (c.kind) {
    case HudHelperCommand::Kind::state: return line({{"state", encodeState(c.state)}});
    case HudHelperCommand::Kind::show:
      return line({{"show", c.placement == HudPlacement::topNotch ? "top" : "bottom"}});
    case HudHelperCommand::Kind::hide: return line({{"hide", true}});
  }
  return {};
}

std::optional<HudHelperCommand> decodeHudHelperCommand(const QByteArray& text) {
  const auto o = object(text);
  // Exactly one key is allowed, so a line holding both "state" and "show" is refused rather than
  // half obeyed.
  if (!o || o->size() != 1) return std::nullopt;
  HudHelperCommand c;
  if (o->contains("state")) {
    // A "state" that is no object reads as an empty one, which decodeState refuses for its missing
    // kind.
    auto state = decodeState((*o)["state"].toObject());
    if (!state) return std::nullopt;
    c.kind = HudHelperCommand::Kind::state;
    c.state = std::move(*state);
    return c;
  }
  if (o->contains("show")) {
    const QString where = (*o)["show"].toString();
    // An unknown place is refused, not taken for the bottom.
    if (where != "top" && where != "bottom") return std::nullopt;
    c.kind = HudHelperCommand::Kind::show;
    c.placement = where == "top" ? HudPlacement::topNotch : HudPlacement::bottomCenter;
    return c;
  }
  // The key alone means hide; its value isn't looked at.
  if (o->contains("hide")) {
    c.kind = HudHelperCommand::Kind::hide;
    return c;
  }
  return std::nullopt;
}

QByteArray encodeHudHelperEvent(HudHelperEvent event) {
  for (const auto& [e, name] : kEvents) {
    if (e == event) return line({{"event", QLatin1String(name)}});
  }
  return {};
}

// A missing "event" reads as an empty string, which matches no name in the table. Other keys
// beside it are ignored, unlike in a command.
std::optional<HudHelperEvent> decodeHudHelperEvent(const QByteArray& text) {
  const auto o = object(text);
  if (!o) return std::nullopt;
  for (const auto& [e, name] : kEvents) {
    if ((*o)["event"].toString() == QLatin1String(name)) return e;
  }
  return std::nullopt;
}

// Leaves an unfinished tail in the buffer for the next call: "a\nb\nc" returns "a" and "b" and
// keeps "c" until its line end arrives.
QList<QByteArray> takeHudHelperLines(QByteArray& buffer) {
  QList<QByteArray> lines;
  qsizetype nl;
  while ((nl = buffer.indexOf('\n')) >= 0) {
    // The limit doesn't count the line end, so 262144 bytes still pass. A longer line is cut off
    // the buffer all the same, and the lines behind it are still returned.
    if (nl <= kHudHelperMaxLine) lines.append(buffer.left(nl));
    buffer.remove(0, nl + 1);
  }
  // A line without an end that is already too long is never going to be read.
  if (buffer.size() > kHudHelperMaxLine) buffer.clear();
  return lines;
}

}  // namespace murvel
