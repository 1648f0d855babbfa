#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/fast_cleaner.h"

namespace murvel {
namespace {

DictionaryEntry entry(std::string spoken, std::string written) { return {Uuid::random(), std::move(spoken), std::move(written)}; }
VoiceSnippet snippet(std::string trigger, std::string expansion, bool enabled = true) {
  return {Uuid::random(), std::move(trigger), std::move(expansion), enabled};
}

struct Case {
  const char* text;
  LanguagePreference language;
  const char* want;
};

void expectCleaned(const std::vector<Case>& cases, const std::vector<DictionaryEntry>& dictionary,
                   const std::vector<VoiceSnippet>& snippets) {
  for (const auto& c : cases)
    EXPECT_EQ(FastCleaner::clean(c.text, dictionary, snippets, c.language), c.want) << c.text;
}

constexpr auto automatic = LanguagePreference::automatic;
constexpr auto german = LanguagePreference::german;
constexpr auto english = LanguagePreference::english;

TEST(CleanUp, Fillers) {
  expectCleaned({
      {"  \n \t\r\n ", automatic, ""},
      {"um, can you send it", automatic, "Can you send it"},
      {"can you uh send it", automatic, "Can you send it"},
      {"ähm, ich komme", automatic, "Ich komme"},
      {"ich komme ähm.", automatic, "Ich komme."},
      {"das ist ÄHM gut", automatic, "Das ist gut"},
      {"ich komme ähmmm, öhm morgen ehm", german, "Ich komme morgen"},
      {"ich komme umm morgen", german, "Ich komme morgen"},
      {"ähm,ich komme", automatic, "Ähm,ich komme"},       // comma then a letter: no filler
      {"ähm,, ich komme", automatic, "Ähm,, ich komme"},   // only one comma belongs to it
      {"the sum um is fine", automatic, "The sum is fine"},
      {"take the umbrella", automatic, "Take the umbrella"},
      {"Uhr äh!", german, "Uhr!"},
  }, {}, {});
}

TEST(CleanUp, GermanWordsThatLookLikeEnglishFillers) {
  expectCleaned({
      {"ich komme um drei", automatic, "Ich komme um drei"},
      {"um drei uhr treffen wir uns", automatic, "Um drei uhr treffen wir uns"},
      {"wir treffen uns um.", german, "Wir treffen uns um."},
      {"das ist ähnlich, um es kurz zu sagen", automatic, "Das ist ähnlich, um es kurz zu sagen"},
      {"der uhu und das ehemalige öhmchen", german, "Der uhu und das ehemalige öhmchen"},
      {"ich komme um drei", english, "Ich komme drei"},    // the English rules do take "um"
      {"ich komme um drei", LanguagePreference::french, "Ich komme um drei"},
  }, {}, {});
}

TEST(CleanUp, Dictionary) {
  const std::vector<DictionaryEntry> dictionary{
      entry("murvell", "Murvel"), entry("kel maris", "Kelmaris"), entry("", "DSGVO"), entry("", "macOS"),
      entry("c plus plus", "C++ (neu)"), entry("dollar eins", "$1"), entry("pfad", "C:\\Temp\\$0"),
      entry("c# (alt)", "CSharp"), entry("  ", "  ZDF  "), entry("blank", " \t"),
  };
  expectCleaned({
      {"ich heiße murvell", automatic, "Ich heiße Murvel"},
      {"MURVELL ist da", automatic, "Murvel ist da"},
      {"das murvelling bleibt", automatic, "Das murvelling bleibt"},
      {"murvell2 und 2murvell bleiben", automatic, "Murvell2 und 2murvell bleiben"},
      {"treffen mit kel maris", automatic, "Treffen mit Kelmaris"},
      {"ich nutze MacOS und die dsgvo", automatic, "Ich nutze macOS und die DSGVO"},
      {"ich mag c plus plus sehr", automatic, "Ich mag C++ (neu) sehr"},
      {"kostet dollar eins", automatic, "Kostet $1"},
      {"der pfad ist leer", automatic, "Der C:\\Temp\\$0 ist leer"},
      {"ich mag C# (ALT) sehr", automatic, "Ich mag CSharp sehr"},
      {"das zdf sendet", automatic, "Das ZDF sendet"},          // blank spoken counts as empty
      {"blank bleibt", automatic, "Blank bleibt"},              // blank written: no effect
      {"Über-murvell", automatic, "Über-Murvel"},
  }, dictionary, {});
}

TEST(CleanUp, LaterRulesSeeEarlierResults) {
  const std::vector<DictionaryEntry> dictionary{entry("a b", "x y"), entry("x y", "Z"), entry("kurz", "kurzer hinweis")};
  const std::vector<VoiceSnippet> snippets{snippet("kurzer hinweis", "[Hinweis]")};
  expectCleaned({
      {"a b c", automatic, "Z c"},
      {"ein kurz text", automatic, "Ein [Hinweis] text"},
      {"a äh b", automatic, "A b"},   // a removed filler leaves its spaces until after the dictionary
  }, dictionary, snippets);
}

TEST(CleanUp, Snippets) {
  const std::vector<VoiceSnippet> snippets{
      snippet("meine grüße", "Beste Grüße\nJara"),
      snippet("aus", "AUS", false),
      snippet("  kurzer   hinweis ", "\nHinweis: $1 \\n "),
      snippet("", "leer"),
  };
  expectCleaned({
      {"Meine Grüße.", automatic, "Beste Grüße\nJara"},
      {"  meine \t Grüße!!  ", automatic, "Beste Grüße\nJara"},
      {"Meine Gru\u0308ße", automatic, "Beste Grüße\nJara"},      // a decomposed umlaut
      {"danke und meine grüße an alle", automatic, "Danke und Beste Grüße\nJara an alle"},
      {"aus", automatic, "Aus"},                        // disabled: neither whole nor inline
      {"licht aus", automatic, "Licht aus"},
      // As a whole utterance the trigger's inner white space is collapsed; inline it is
      // matched as written, and the expansion goes in untrimmed and literally.
      {"Kurzer Hinweis", automatic, "\nHinweis: $1 \\n "},
      {"das ist ein kurzer hinweis", automatic, "Das ist ein kurzer hinweis"},
      {"das ist ein kurzer   hinweis", automatic, "Das ist ein \nHinweis: $1 \\n"},
  }, {}, snippets);

  EXPECT_EQ(FastCleaner::clean("meine grüße", {}, VoiceSnippet::starterSnippets(), automatic), "Beste Grüße\nJara");
}

TEST(CleanUp, SpacingAndCapitals) {
  expectCleaned({
      {"Hallo , Welt !", automatic, "Hallo, Welt!"},
      {"Hallo    Welt", automatic, "Hallo Welt"},
      {"Hallo\t\tWelt\n\nmorgen", automatic, "Hallo\t\tWelt\n\nmorgen"},
      {"a . , ! ? : ;", automatic, "A.,!?:;"},
      {", ; hallo", automatic, "Hallo"},
      {";\t, ja", automatic, "Ja"},
      {",", automatic, ""},
      {"1 apfel", automatic, "1 apfel"},
      {"Über alles", automatic, "Über alles"},
      {"ßa", automatic, "SSa"},
      {"u\u0308ber", automatic, "U\u0308ber"},
      {"émile", automatic, "Émile"},
      {"„hallo“", automatic, "„hallo“"},
  }, {}, {});
}

TEST(CleanUp, StarterWorkspace) {
  EXPECT_EQ(FastCleaner::clean("ähm, murvell läuft auf gnome, meine grüße", DictionaryEntry::starterEntries(),
                               VoiceSnippet::starterSnippets(), automatic),
            "Murvel läuft auf GNOME, Beste Grüße\nJara");
}

}  // namespace
}  // namespace murvel
