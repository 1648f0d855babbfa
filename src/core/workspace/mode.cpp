#include "core/workspace/mode.h"

#include <algorithm>
#include <array>
#include <utility>

namespace murvel {

namespace {

// Known applications of the built-in modes, by the lower-case class of their windows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kFriendlyNames{{
    {"whatsapp-for-linux", "WhatsApp"},
    {"zapzap", "WhatsApp"},
    {"slack", "Slack"},
    {"telegramdesktop", "Telegram"},
    {"discord", "Discord"},
    {"signal", "Signal"},
    {"element", "Element"},
    {"thunderbird", "Thunderbird"},
    {"evolution", "Evolution"},
    {"geary", "Geary"},
    {"kmail", "KMail"},
    {"mailspring", "Mailspring"},
    {"code", "VS Code"},
    {"cursor", "Cursor"},
    {"jetbrains-idea", "IntelliJ IDEA"},
    {"gnome-terminal", "Terminal"},
    {"konsole", "Konsole"},
    {"com.mitchellh.ghostty", "Ghostty"},
    {"kitty", "Kitty"},
    {"dev.warp.warp", "Warp"},
    {"github desktop", "GitHub Desktop"},
    {"dev.zed.zed", "Zed"},
    {"obsidian", "Obsidian"},
    {"notion", "Notion"},
    {"joplin", "Joplin"},
    {"libreoffice-writer", "LibreOffice Writer"},
}};

MurvelMode builtIn(std::string_view id, std::string name, std::string shortLabel, std::string icon,
                   std::string description, std::string instruction, std::vector<std::string> apps) {
  return {std::string(id), std::move(name), std::move(shortLabel), std::move(icon), std::move(description),
          std::move(instruction), std::move(apps), true};
}

}  // namespace

const std::vector<MurvelMode>& MurvelMode::builtInModes() {
  static const std::vector<MurvelMode> modes{
      builtIn(standardID, "Standard", "CLEAN", "waveform",
              "Natürlich, klar und fehlerfrei. Behält exakt deinen Stil und deine Sprache.",
              "Clean the transcript naturally: remove filler words and hesitations, apply spoken "
              "self-corrections, fix grammar, capitalization, and punctuation. Preserve the speaker's exact "
              "tone, formality, and meaning.",
              {}),
      builtIn(casualID, "Locker · Chat", "CHAT", "bubble.left.and.text.bubble.right",
              "Direkt, locker und prägnant für Messenger wie WhatsApp, Slack oder Signal.",
              "Format as a natural, concise, casual chat message. Remove fillers and self-corrections, keep "
              "sentences crisp and conversational. Never switch informal 'du' to formal 'Sie'.",
              {"whatsapp-for-linux", "zapzap", "slack", "element", "telegramdesktop", "discord", "signal"}),
      builtIn(professionalID, "Professionell · Mail", "MAIL", "envelope",
              "Strukturiert, höflich und souverän für E-Mails, Kunden und Business-Texte.",
              "Refine into clear, polished, professional prose suitable for email or business communication. "
              "Use clean paragraph breaks when appropriate (e.g., greeting, body, sign-off). Keep the "
              "speaker's chosen form of address (du vs Sie) intact.",
              {"thunderbird", "evolution", "geary", "kmail", "mailspring"}),
      builtIn(codeID, "Code & Tech", "CODE", "chevron.left.forwardslash.chevron.right",
              "Präzise für Prompts, PR-Kommentare, Tickets und Fachbegriffe in IDEs & Terminals.",
              "Clean technical dictation for developers. Preserve technical terms, API names, file paths, "
              "camelCase/snake_case identifiers, and English terms even inside German sentences. Keep wording "
              "tight, direct, and unambiguous.",
              {"jetbrains-idea", "cursor", "code", "gnome-terminal", "konsole", "com.mitchellh.ghostty",
               "dev.warp.warp", "kitty", "github desktop", "dev.zed.zed"}),
      builtIn(notesID, "Notiz & Struktur", "NOTIZ", "list.bullet.rectangle",
              "Verwandelt Gedankengänge in saubere Stichpunkte oder klar gegliederte Notizen.",
              "Turn spoken thoughts into clean, well-structured notes. When the speaker enumerates items, "
              "tasks, or ideas, format them as concise Markdown bullet points ('- '). Keep every single fact "
              "intact.",
              {"notion", "obsidian", "joplin", "libreoffice-writer"}),
  };
  return modes;
}

std::string MurvelMode::friendlyName(std::string_view bundleID) {
  for (const auto& [id, name] : kFriendlyNames)
    if (id == bundleID) return std::string(name);
  // The last non-empty piece between dots.
  size_t end = bundleID.size();
  while (end > 0) {
    size_t dot = bundleID.rfind('.', end - 1);
    size_t begin = dot == std::string_view::npos ? 0 : dot + 1;
    if (begin < end) return std::string(bundleID.substr(begin, end - begin));
    if (dot == std::string_view::npos) break;
    end = dot;
  }
  return std::string(bundleID);
}

std::vector<std::string> MurvelMode::friendlyAppNames() const {
  std::vector<std::string> names;
  for (const auto& id : appBundleIDs) {
    std::string name = friendlyName(id);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

MurvelMode MurvelMode::fromJson(const json::Json& obj) {
  json::asObject(obj, "mode");
  using json::requiredField;
  return {requiredField<std::string>(obj, "id"),
          requiredField<std::string>(obj, "name"),
          requiredField<std::string>(obj, "shortLabel"),
          requiredField<std::string>(obj, "icon"),
          requiredField<std::string>(obj, "description"),
          requiredField<std::string>(obj, "instruction"),
          json::stringList(json::requiredValue(obj, "appBundleIDs"), "appBundleIDs"),
          requiredField<bool>(obj, "isBuiltIn")};
}

json::Json MurvelMode::toJson() const {
  return {{"id", id},
          {"name", name},
          {"shortLabel", shortLabel},
          {"icon", icon},
          {"description", description},
          {"instruction", instruction},
          {"appBundleIDs", appBundleIDs},
          {"isBuiltIn", isBuiltIn}};
}

}  // namespace murvel
