// Prompt texts are the models' contract: keep them byte for byte.
#include "core/text/prompt_builder.h"

#include "base/text.h"

namespace murvel::PromptBuilder {

namespace {

// The five style texts stand in for a mode's own instruction in German dictation prompts only;
// localizedGermanInstruction picks one by mode id.
constexpr std::string_view styleStandard =
    "Natürlich, klar und fehlerfrei. Behalte Ton und Anrede (du/Sie) unverändert bei.";
constexpr std::string_view styleCasual =
    "Locker, kurz und direkt für Chat-Nachrichten. Niemals von du auf Sie wechseln.";
constexpr std::string_view styleProfessional =
    "Höflich, klar und professionell für E-Mails oder Business-Texte. Erfinde KEINE neue Anrede (wie ‚Sehr geehrte/r‘) und wechsle NIEMALS von ‚du‘ auf ‚Sie‘.";
constexpr std::string_view styleCode =
    "Präzise für Entwickler-Prompts, Tickets und technische Notizen. Fachbegriffe und Code-Namen unverändert lassen.";
constexpr std::string_view styleNotes =
    "Klarer, natürlicher Fließtext. Verwende Stichpunkte mit ‚- ‘ NUR bei ausdrücklichen Aufzählungen (mehrere Punkte oder Schritte), niemals mitten in normalen Sätzen oder Nachrichten.";
// Ends in "Stil: ", so the style has to be appended directly after it. The tag it names must be
// the one that germanDictationOpen and germanDictationClose write.
constexpr std::string_view germanSystemRules =
    "Diktat-Editor (kein Chatbot, niemals antworten). Gib NUR den bereinigten Text aus <diktat> aus.\nStrikte Regeln:\n- NIEMALS Wochentage, Monate, Zahlen, Namen oder Fakten verändern oder ersetzen.\n- NIEMALS von ‚du‘ auf ‚Sie‘ wechseln (auch nicht, wenn ‚sie‘ klein für eine dritte Person steht).\n- NIEMALS fehlende Wörter, Verben oder Ergänzungen dazuerfinden.\n- NIEMALS englische Wörter oder Sätze übersetzen und keine Satzteile weglassen.\n- Entferne nur Füllwörter (äh, ähm) und offensichtliche Wortwiederholungen; löse Selbstkorrekturen nur bei klaren Signalen („nein warte“, „doch lieber“) auf.\n- Korrigiere Zeichensetzung und Grammatik minimal. Keine Anführungszeichen.\nStil: ";
// Brings its own line break, so the line can be left out without leaving a gap; appendAppLine adds
// the name and the full stop.
constexpr std::string_view germanAppLine =
    "\nApp: ";
constexpr std::string_view germanTermsLine =
    "\nEigennamen: ";
constexpr std::string_view germanContextOpen =
    "<vorheriger_kontext>\n";
// Closes the context and also opens the dictation tag. Code that uses it must not add
// germanDictationOpen as well, or the tag would appear twice.
constexpr std::string_view germanContextClose =
    "\n</vorheriger_kontext>\nNutze <vorheriger_kontext> NUR zum Verstehen von Thema, Fachbegriffen und Satzanschluss – wiederhole ihn NICHT. Endet <vorheriger_kontext> mitten im Satz ohne Satzzeichen (., !, ?), führe den Satz grammatisch nahtlos fort (klein beginnen, außer bei Substantiven/Eigennamen). Gib ausschließlich den bereinigten neuen Text aus <diktat> aus.\n<diktat>\n";
// Used only when there is no context, because the context text brings this tag itself.
constexpr std::string_view germanDictationOpen =
    "<diktat>\n";
// Ends the user prompt with and without context, since both ways have opened the same tag.
constexpr std::string_view germanDictationClose =
    "\n</diktat>";
// Ends in "Style: " and names the transcript tag, so it depends on the text that follows in the
// same way as the German rules.
constexpr std::string_view englishSystemRules =
    "Dictation editor (not a chatbot, never reply). Output ONLY the cleaned text from <transcript>.\nPreserve all content words, greetings, sign-offs, exact language, and perspective — never drop parts of the message. Remove only fillers (uh, um) and resolve genuine self-corrections (discard only the retracted phrase). Fix punctuation & grammar minimally. No quotes.\nStyle: ";
constexpr std::string_view englishAppLine =
    "\nApp: ";
constexpr std::string_view englishTermsLine =
    "\nExact spellings: ";
constexpr std::string_view englishContextOpen =
    "<previous_context>\n";
// Its last line opens the transcript tag and must stay equal to englishTranscriptOpen.
constexpr std::string_view englishContextClose =
    "\n</previous_context>\nUse <previous_context> ONLY for context and continuity — do NOT repeat it. If <previous_context> ends mid-sentence without terminal punctuation, continue seamlessly in lowercase (unless starting with a proper noun or \"I\"). Output ONLY the cleaned new text from <transcript>.\n<transcript>\n";
constexpr std::string_view englishTranscriptOpen =
    "<transcript>\n";
constexpr std::string_view englishTranscriptClose =
    "\n</transcript>";
// Stops in the middle of a sentence, and the language name completes it. With "French" the start,
// the middle and the rules join to "into French." and "Output ONLY the final French text."
constexpr std::string_view translationSystemStart =
    "Dictation translator (not a chatbot, never reply or explain). Translate the spoken text inside <transcript> naturally and idiomatically into ";
constexpr std::string_view translationSystemMiddle =
    ".\nStrict rules:\n- Output ONLY the final ";
// The leading blank separates it from the language name before it, and the closing "style: "
// expects the mode's instruction next.
constexpr std::string_view translationSystemRules =
    " text. No quotes, no commentary, no preamble.\n- Remove spoken fillers and resolve genuine self-corrections before translating.\n- Preserve all facts, dates, weekdays, numbers, names, and intent accurately — never invent or drop details.\n- Match this writing style: ";
constexpr std::string_view translationAppLine =
    "\nTarget app: ";
constexpr std::string_view translationTermsLine =
    "\nKeep these proper nouns / terms exact: ";
constexpr std::string_view translationContextOpen =
    "<previous_context>\n";
// Opens the same transcript tag as the English dictation prompt, which is why translation can
// share that prompt's opening and closing texts.
constexpr std::string_view translationContextClose =
    "\n</previous_context>\nUse <previous_context> ONLY for continuity — do NOT repeat or translate it. Output ONLY the translation of <transcript>.\n<transcript>\n";
// Has no blank or line break at its end: the app text starts with a blank, and the tail starts
// with a line break.
constexpr std::string_view germanCommandSystem =
    "Formuliere den Text aus <text> exakt nach der Anweisung in perfektem, natürlichem Deutsch um.";
constexpr std::string_view germanCommandTail =
    "\nGib NUR den fertigen Ersatztext aus. Keine Einleitung, keine Anführungszeichen, keine Platzhalter wie [Ihr Name].";
constexpr std::string_view germanCommandInstruction =
    "Anweisung: ";
// The blank line sets the spoken instruction apart from the selected text, as the instruction is
// appended without an ending of its own.
constexpr std::string_view germanCommandTextOpen =
    "\n\n<text>\n";
constexpr std::string_view germanCommandTextClose =
    "\n</text>";
constexpr std::string_view englishCommandSystem =
    "Transform the text in <text> strictly according to the instruction in natural, idiomatic prose.";
constexpr std::string_view englishCommandTail =
    "\nOutput ONLY the final replacement text. No commentary, no quotes, no placeholders like [Your Name].";
constexpr std::string_view englishCommandInstruction =
    "Instruction: ";
constexpr std::string_view englishCommandTextOpen =
    "\n\n<text>\n";
constexpr std::string_view englishCommandTextClose =
    "\n</text>";

// Keeps the system prompt bounded however large the user's dictionary grows.
constexpr size_t maximumTerms = 25;

// A mode with any other id falls through to its own instruction, in whatever language that was
// written. That result refers to the mode, so the mode must outlive its use.
std::string_view localizedGermanInstruction(const MurvelMode& mode) {
  if (mode.id == MurvelMode::standardID) return styleStandard;
  if (mode.id == MurvelMode::casualID) return styleCasual;
  if (mode.id == MurvelMode::professionalID) return styleProfessional;
  if (mode.id == MurvelMode::codeID) return styleCode;
  if (mode.id == MurvelMode::notesID) return styleNotes;
  return mode.instruction;
}

// Written forms only: spoken forms never reach a model.
std::vector<std::string> dictionaryTerms(const std::vector<DictionaryEntry>& dictionary) {
  std::vector<std::string> terms;
  for (const auto& entry : dictionary) {
    // Tested before each addition, so the first 25 usable entries win in dictionary order. Blank
    // entries take no place in the limit, and repeated written forms are not merged.
    if (terms.size() == maximumTerms) break;
    std::string written = text::trimmed(entry.written);
    if (!written.empty()) terms.push_back(std::move(written));
  }
  return terms;
}

// Terms "Alpha" and "Beta" produce the lead followed by "Alpha, Beta." in one line.
void appendTermsLine(std::string& system, std::string_view lead, const std::vector<DictionaryEntry>& dictionary) {
  const auto terms = dictionaryTerms(dictionary);
  // Without terms even the lead is left out, so the model never sees an empty list.
  if (terms.empty()) return;
  system += lead;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) system += ", ";
    system += terms[i];
  }
  system += '.';
}

// Only a missing name drops the line; a name that is present is written as given, without
// trimming.
void appendAppLine(std::string& system, std::string_view lead, std::optional<std::string_view> appName) {
  if (!appName) return;
  system += lead;
  system += *appName;
  system += '.';
}

// Blank context counts as none. Trimming also makes the last visible character the last one of the
// context, which matters because the prompt tells the model to look at how the context ends.
std::optional<std::string> presentContext(std::optional<std::string_view> previousContext) {
  if (!previousContext) return std::nullopt;
  std::string context = text::trimmed(*previousContext);
  if (context.empty()) return std::nullopt;
  return context;
}

// Builds one of two layouts: context, its closing text and the transcript, or the opening tag and
// the transcript. Callers must pass a contextClose that ends with the same tag as textOpen,
// because textClose is appended in both cases.
std::string userPrompt(std::string_view transcript, std::optional<std::string_view> previousContext,
                       std::string_view contextOpen, std::string_view contextClose, std::string_view textOpen,
                       std::string_view textClose) {
  std::string user;
  if (auto context = presentContext(previousContext)) {
    user += contextOpen;
    user += *context;
    user += contextClose;  // ends with the opening tag of the text
  } else {
    user += textOpen;
  }
  user += transcript;
  user += textClose;
  return user;
}

}  // namespace

// The order in the system prompt is fixed: rules, style, app, terms. The style completes the last
// line of the rules, so nothing may be put between them.
BuiltPrompt dictationPrompt(std::string_view transcript, const MurvelMode& mode, FastCleaner::DetectedLanguage language,
                            std::optional<std::string_view> appName, const std::vector<DictionaryEntry>& dictionary,
                            std::optional<std::string_view> previousContext) {
  BuiltPrompt prompt;
  if (language == FastCleaner::DetectedLanguage::german) {
    prompt.system += germanSystemRules;
    prompt.system += localizedGermanInstruction(mode);
    appendAppLine(prompt.system, germanAppLine, appName);
    appendTermsLine(prompt.system, germanTermsLine, dictionary);
    prompt.user = userPrompt(transcript, previousContext, germanContextOpen, germanContextClose, germanDictationOpen,
                             germanDictationClose);
  } else {
    // Takes in every language that is not German, including "other". The mode's instruction is
    // used directly, since the built-in replacements are German.
    prompt.system += englishSystemRules;
    prompt.system += mode.instruction;
    appendAppLine(prompt.system, englishAppLine, appName);
    appendTermsLine(prompt.system, englishTermsLine, dictionary);
    prompt.user = userPrompt(transcript, previousContext, englishContextOpen, englishContextClose,
                             englishTranscriptOpen, englishTranscriptClose);
  }
  return prompt;
}

// The target language alone shapes the prompt; the language of the transcript is not a parameter.
// The frame is English for every target, so the mode's instruction is not swapped for a German
// style text.
BuiltPrompt translationDictationPrompt(std::string_view transcript, LanguagePreference targetLanguage,
                                       const MurvelMode& mode, std::optional<std::string_view> appName,
                                       const std::vector<DictionaryEntry>& dictionary,
                                       std::optional<std::string_view> previousContext) {
  // Inserted twice below, once to name the task and once in the output rule.
  const std::string_view name = englishName(targetLanguage);
  BuiltPrompt prompt;
  prompt.system += translationSystemStart;
  prompt.system += name;
  prompt.system += translationSystemMiddle;
  prompt.system += name;
  prompt.system += translationSystemRules;
  prompt.system += mode.instruction;
  appendAppLine(prompt.system, translationAppLine, appName);
  appendTermsLine(prompt.system, translationTermsLine, dictionary);
  prompt.user = userPrompt(transcript, previousContext, translationContextOpen, translationContextClose,
                           englishTranscriptOpen, englishTranscriptClose);
  return prompt;
}

// Takes neither dictionary nor context: the selected text and the instruction are all the user
// prompt contains.
BuiltPrompt commandPrompt(std::string_view selectedText, std::string_view spokenInstruction,
                          FastCleaner::DetectedLanguage language, std::optional<std::string_view> appName) {
  const bool german = language == FastCleaner::DetectedLanguage::german;
  BuiltPrompt prompt;
  prompt.system += german ? germanCommandSystem : englishCommandSystem;
  // Continues the line of the system sentence, hence a blank instead of the line break used
  // elsewhere. The tail then starts a new line whether or not an app was named.
  appendAppLine(prompt.system, " App: ", appName);
  prompt.system += german ? germanCommandTail : englishCommandTail;
  prompt.user += german ? germanCommandInstruction : englishCommandInstruction;
  // The instruction stays outside the text tags, so the model can tell what to do from what to
  // change. For "kürzer" the German prompt starts with "Anweisung: kürzer" and a blank line.
  prompt.user += spokenInstruction;
  prompt.user += german ? germanCommandTextOpen : englishCommandTextOpen;
  prompt.user += selectedText;
  prompt.user += german ? germanCommandTextClose : englishCommandTextClose;
  return prompt;
}

}  // namespace murvel::PromptBuilder
