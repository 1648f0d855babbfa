#include "core/workspace/meeting_prompt_builder.h"

namespace murvel::MeetingPromptBuilder {

std::string_view automaticSummaryInstruction(FastCleaner::DetectedLanguage language) {
  if (language == FastCleaner::DetectedLanguage::german)
    return "Erstelle eine klare, sachliche Meeting-Zusammenfassung auf Deutsch mit exakt diesen Abschnitten:\n"
           "Titel: <kurzer prägnanter Titel>\nKurzfassung:\n<2–3 Sätze>\nEntscheidungen:\n"
           "- <konkrete Entscheidungen, falls vorhanden>\nAufgaben:\n- <Aufgabe und Verantwortliche, falls genannt>\n"
           "Erfinde keine Fakten oder Namen hinzu.";
  return "Write a concise, factual meeting summary in English using these exact sections:\n"
         "Title: <short descriptive title>\nSummary:\n<2-3 sentences>\nDecisions:\n- <concrete decisions, if any>\n"
         "Action Items:\n- <task and owner, if mentioned>\nNever invent facts or names.";
}

}  // namespace murvel::MeetingPromptBuilder
