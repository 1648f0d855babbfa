#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/prompt_builder.h"

namespace murvel {
namespace {

using FastCleaner::DetectedLanguage;
using PromptBuilder::BuiltPrompt;

const MurvelMode& builtIn(std::string_view id) {
  for (const auto& m : MurvelMode::builtInModes())
    if (m.id == id) return m;
  throw std::logic_error("no such mode");
}

DictionaryEntry entry(std::string spoken, std::string written) { return {Uuid::random(), std::move(spoken), std::move(written)}; }

// The exact texts the models were tuned on.
struct Expected {
  const std::string germanSystemFull =
      "Diktat-Editor (kein Chatbot, niemals antworten). Gib NUR den bereinigten Text aus <diktat> aus.\n"
      "Strikte Regeln:\n"
      "- NIEMALS Wochentage, Monate, Zahlen, Namen oder Fakten verändern oder ersetzen.\n"
      "- NIEMALS von ‚du‘ auf ‚Sie‘ wechseln (auch nicht, wenn ‚sie‘ klein für eine dritte Person steht).\n"
      "- NIEMALS fehlende Wörter, Verben oder Ergänzungen dazuerfinden.\n"
      "- NIEMALS englische Wörter oder Sätze übersetzen und keine Satzteile weglassen.\n"
      "- Entferne nur Füllwörter (äh, ähm) und offensichtliche Wortwiederholungen; löse Selbstkorrekturen nur bei klaren Signalen („nein warte“, „doch lieber“) auf.\n"
      "- Korrigiere Zeichensetzung und Grammatik minimal. Keine Anführungszeichen.\n"
      "Stil: Natürlich, klar und fehlerfrei. Behalte Ton und Anrede (du/Sie) unverändert bei.\n"
      "App: Slack.\n"
      "Eigennamen: Murvel, Kelmaris, DSGVO, GNOME.";

  const std::string germanSystemBare =
        "Diktat-Editor (kein Chatbot, niemals antworten). Gib NUR den bereinigten Text aus <diktat> aus.\n"
        "Strikte Regeln:\n"
        "- NIEMALS Wochentage, Monate, Zahlen, Namen oder Fakten verändern oder ersetzen.\n"
        "- NIEMALS von ‚du‘ auf ‚Sie‘ wechseln (auch nicht, wenn ‚sie‘ klein für eine dritte Person steht).\n"
        "- NIEMALS fehlende Wörter, Verben oder Ergänzungen dazuerfinden.\n"
        "- NIEMALS englische Wörter oder Sätze übersetzen und keine Satzteile weglassen.\n"
        "- Entferne nur Füllwörter (äh, ähm) und offensichtliche Wortwiederholungen; löse Selbstkorrekturen nur bei klaren Signalen („nein warte“, „doch lieber“) auf.\n"
        "- Korrigiere Zeichensetzung und Grammatik minimal. Keine Anführungszeichen.\n"
        "Stil: Höflich, klar und professionell für E-Mails oder Business-Texte. Erfinde KEINE neue Anrede (wie ‚Sehr geehrte/r‘) und wechsle NIEMALS von ‚du‘ auf ‚Sie‘.";

  const std::string germanUserContext =
        "<vorheriger_kontext>\n"
        "Wir waren beim Budget\n"
        "</vorheriger_kontext>\n"
        "Nutze <vorheriger_kontext> NUR zum Verstehen von Thema, Fachbegriffen und Satzanschluss – wiederhole ihn NICHT. Endet <vorheriger_kontext> mitten im Satz ohne Satzzeichen (., !, ?), führe den Satz grammatisch nahtlos fort (klein beginnen, außer bei Substantiven/Eigennamen). Gib ausschließlich den bereinigten neuen Text aus <diktat> aus.\n"
        "<diktat>\n"
        "und dann die Zahlen\n"
        "</diktat>";

  const std::string germanUserPlain =
        "<diktat>\n"
        " äh  Text \n"
        "</diktat>";

  const std::string englishSystemFull =
      "Dictation editor (not a chatbot, never reply). Output ONLY the cleaned text from <transcript>.\n"
      "Preserve all content words, greetings, sign-offs, exact language, and perspective — never drop parts of the message. Remove only fillers (uh, um) and resolve genuine self-corrections (discard only the retracted phrase). Fix punctuation & grammar minimally. No quotes.\n"
      "Style: Clean the transcript naturally: remove filler words and hesitations, apply spoken self-corrections, fix grammar, capitalization, and punctuation. Preserve the speaker's exact tone, formality, and meaning.\n"
      "App: .\n"
      "Exact spellings: Murvel, Kelmaris, DSGVO, GNOME.";

  const std::string englishUserContext =
        "<previous_context>\n"
        "We were talking\n"
        "</previous_context>\n"
        "Use <previous_context> ONLY for context and continuity — do NOT repeat it. If <previous_context> ends mid-sentence without terminal punctuation, continue seamlessly in lowercase (unless starting with a proper noun or \"I\"). Output ONLY the cleaned new text from <transcript>.\n"
        "<transcript>\n"
        "about the budget\n"
        "</transcript>";

  const std::string translationSystem =
      "Dictation translator (not a chatbot, never reply or explain). Translate the spoken text inside <transcript> naturally and idiomatically into English.\n"
      "Strict rules:\n"
      "- Output ONLY the final English text. No quotes, no commentary, no preamble.\n"
      "- Remove spoken fillers and resolve genuine self-corrections before translating.\n"
      "- Preserve all facts, dates, weekdays, numbers, names, and intent accurately — never invent or drop details.\n"
      "- Match this writing style: Refine into clear, polished, professional prose suitable for email or business communication. Use clean paragraph breaks when appropriate (e.g., greeting, body, sign-off). Keep the speaker's chosen form of address (du vs Sie) intact.\n"
      "Target app: Mail.\n"
      "Keep these proper nouns / terms exact: Murvel, Kelmaris, DSGVO, GNOME.";

  const std::string translationUserContext =
        "<previous_context>\n"
        "Vorher\n"
        "</previous_context>\n"
        "Use <previous_context> ONLY for continuity — do NOT repeat or translate it. Output ONLY the translation of <transcript>.\n"
        "<transcript>\n"
        "Ich komme morgen\n"
        "</transcript>";

  const std::string germanCommandSystem =
        "Formuliere den Text aus <text> exakt nach der Anweisung in perfektem, natürlichem Deutsch um. App: Mail.\n"
        "Gib NUR den fertigen Ersatztext aus. Keine Einleitung, keine Anführungszeichen, keine Platzhalter wie [Ihr Name].";

  const std::string germanCommandUser =
        "Anweisung: mach das höflicher\n"
        "\n"
        "<text>\n"
        "gib mir das\n"
        "</text>";

  const std::string englishCommandSystem =
        "Transform the text in <text> strictly according to the instruction in natural, idiomatic prose.\n"
        "Output ONLY the final replacement text. No commentary, no quotes, no placeholders like [Your Name].";

  const std::string englishCommandUser =
        "Instruction: make it shorter\n"
        "\n"
        "<text>\n"
        "This is a long text.\n"
        "</text>";
};

TEST(PromptBuilder, GermanDictation) {
  const Expected x;
  const auto& dictionary = DictionaryEntry::starterEntries();
  EXPECT_EQ(PromptBuilder::dictationPrompt("und dann die Zahlen", builtIn(MurvelMode::standardID), DetectedLanguage::german,
                                           "Slack", dictionary, "  Wir waren beim Budget\n"),
            (BuiltPrompt{x.germanSystemFull, x.germanUserContext}));
  // No application and no terms: the style line ends the prompt.
  EXPECT_EQ(PromptBuilder::dictationPrompt(" äh  Text ", builtIn(MurvelMode::professionalID), DetectedLanguage::german,
                                           std::nullopt, {}, std::nullopt),
            (BuiltPrompt{x.germanSystemBare, x.germanUserPlain}));
  // A context of white space only counts as absent.
  EXPECT_EQ(PromptBuilder::dictationPrompt(" äh  Text ", builtIn(MurvelMode::professionalID), DetectedLanguage::german,
                                           std::nullopt, {}, " \n\t ")
                .user,
            x.germanUserPlain);
}

TEST(PromptBuilder, GermanStyleLines) {
  const std::string lead = "Korrigiere Zeichensetzung und Grammatik minimal. Keine Anführungszeichen.\nStil: ";
  struct Case { std::string_view id; std::string style; } cases[] = {
      {MurvelMode::standardID, "Natürlich, klar und fehlerfrei. Behalte Ton und Anrede (du/Sie) unverändert bei."},
      {MurvelMode::casualID, "Locker, kurz und direkt für Chat-Nachrichten. Niemals von du auf Sie wechseln."},
      {MurvelMode::codeID,
       "Präzise für Entwickler-Prompts, Tickets und technische Notizen. Fachbegriffe und Code-Namen unverändert lassen."},
      {MurvelMode::notesID,
       "Klarer, natürlicher Fließtext. Verwende Stichpunkte mit ‚- ‘ NUR bei ausdrücklichen Aufzählungen (mehrere "
       "Punkte oder Schritte), niemals mitten in normalen Sätzen oder Nachrichten."},
  };
  for (const auto& c : cases) {
    auto system = PromptBuilder::dictationPrompt("x", builtIn(c.id), DetectedLanguage::german, std::nullopt, {}, std::nullopt).system;
    EXPECT_TRUE(system.ends_with(lead + c.style)) << c.id;
  }
  MurvelMode custom = builtIn(MurvelMode::standardID);
  custom.id = "custom.1";
  custom.instruction = "Write like a pirate.";
  EXPECT_TRUE(PromptBuilder::dictationPrompt("x", custom, DetectedLanguage::german, std::nullopt, {}, std::nullopt)
                  .system.ends_with("\nStil: Write like a pirate."));
}

TEST(PromptBuilder, EnglishDictation) {
  const Expected x;
  // An empty application name still counts as given.
  EXPECT_EQ(PromptBuilder::dictationPrompt("about the budget", builtIn(MurvelMode::standardID), DetectedLanguage::english,
                                           "", DictionaryEntry::starterEntries(), "We were talking"),
            (BuiltPrompt{x.englishSystemFull, x.englishUserContext}));
  // `other` takes the English templates.
  auto other = PromptBuilder::dictationPrompt("about the budget", builtIn(MurvelMode::standardID), DetectedLanguage::other,
                                              "", DictionaryEntry::starterEntries(), "We were talking");
  EXPECT_EQ(other, (BuiltPrompt{x.englishSystemFull, x.englishUserContext}));
  EXPECT_EQ(PromptBuilder::dictationPrompt("hi", builtIn(MurvelMode::casualID), DetectedLanguage::english, std::nullopt,
                                           {}, std::nullopt)
                .user,
            "<transcript>\nhi\n</transcript>");
}

TEST(PromptBuilder, DictionaryTerms) {
  std::vector<DictionaryEntry> dictionary;
  dictionary.push_back(entry("leer", "  \n"));  // blank: skipped, takes no place
  for (int i = 1; i <= 30; ++i) dictionary.push_back(entry("gesprochen" + std::to_string(i), " Term" + std::to_string(i) + " "));
  auto system = PromptBuilder::dictationPrompt("x", builtIn(MurvelMode::standardID), DetectedLanguage::german,
                                               std::nullopt, dictionary, std::nullopt)
                    .system;
  std::string terms = "\nEigennamen: ";
  for (int i = 1; i <= 25; ++i) terms += (i > 1 ? ", " : "") + ("Term" + std::to_string(i));
  EXPECT_TRUE(system.ends_with(terms + ".")) << system;
  EXPECT_EQ(system.find("gesprochen"), std::string::npos);
}

TEST(PromptBuilder, Translation) {
  const Expected x;
  EXPECT_EQ(PromptBuilder::translationDictationPrompt("Ich komme morgen", LanguagePreference::english,
                                                      builtIn(MurvelMode::professionalID), "Mail",
                                                      DictionaryEntry::starterEntries(), "\nVorher "),
            (BuiltPrompt{x.translationSystem, x.translationUserContext}));
  auto french = PromptBuilder::translationDictationPrompt("Hallo", LanguagePreference::french,
                                                          builtIn(MurvelMode::standardID), std::nullopt, {}, std::nullopt);
  EXPECT_TRUE(french.system.starts_with("Dictation translator (not a chatbot, never reply or explain). Translate the "
                                        "spoken text inside <transcript> naturally and idiomatically into French.\n"
                                        "Strict rules:\n- Output ONLY the final French text."));
  EXPECT_TRUE(french.system.ends_with("- Match this writing style: " + builtIn(MurvelMode::standardID).instruction));
  EXPECT_EQ(french.user, "<transcript>\nHallo\n</transcript>");
}

TEST(PromptBuilder, Command) {
  const Expected x;
  EXPECT_EQ(PromptBuilder::commandPrompt("gib mir das", "mach das höflicher", DetectedLanguage::german, "Mail"),
            (BuiltPrompt{x.germanCommandSystem, x.germanCommandUser}));
  EXPECT_EQ(PromptBuilder::commandPrompt("This is a long text.", "make it shorter", DetectedLanguage::english, std::nullopt),
            (BuiltPrompt{x.englishCommandSystem, x.englishCommandUser}));
  EXPECT_EQ(PromptBuilder::commandPrompt("This is a long text.", "make it shorter", DetectedLanguage::other, std::nullopt),
            (BuiltPrompt{x.englishCommandSystem, x.englishCommandUser}));
  EXPECT_EQ(PromptBuilder::commandPrompt("t", "i", DetectedLanguage::english, "Zed").system,
            "Transform the text in <text> strictly according to the instruction in natural, idiomatic prose. App: Zed.\n"
            "Output ONLY the final replacement text. No commentary, no quotes, no placeholders like [Your Name].");
}

TEST(PromptBuilder, SystemPromptHoldsNoDictatedText) {
  const auto& mode = builtIn(MurvelMode::standardID);
  for (auto language : {DetectedLanguage::german, DetectedLanguage::english}) {
    auto a = PromptBuilder::dictationPrompt("erstes Diktat", mode, language, std::nullopt, {}, "Kontext eins");
    auto b = PromptBuilder::dictationPrompt("zweites Diktat", mode, language, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(a.system, b.system);
    EXPECT_NE(a.user, b.user);
  }
}

}  // namespace
}  // namespace murvel
