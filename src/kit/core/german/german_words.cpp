/*
 * Classifies German words by fixed lists and by simple rules on their endings. Each list is a
 * function-local static built on first call, so a combined list can call its parts without any
 * set-up order, and a word added to articles() also reaches determiners() and functionWords(). The
 * predicates at the end combine the lists: isDeterminer() adds inflected stems, mayBeFiniteVerb()
 * guesses from a final "t" after ruling out exceptions and numerals, and canonicalUnit() goes
 * through unitSigns() and unitWord(). Queries are brought to composed Unicode form, but not to
 * lower case, so callers must pass lower-case words.
 */
#include "kit/core/german/german_words.h"

#include <initializer_list>

#include "base/text.h"

namespace quorvin::GermanWords {

namespace text = murvel::text;

namespace {

// Stores the words in composed form, the form contains() gives its query. A word inserted without
// it could miss when it has an umlaut.
Set make(std::initializer_list<const char*> words) {
  Set s;
  for (const char* w : words) s.insert(text::nfc(w));
  return s;
}

// Copies the words of every part, so the result does not depend on the part sets afterwards and
// later reads need no second lookup.
Set unite(std::initializer_list<const Set*> parts, std::initializer_list<const char*> more) {
  Set s = make(more);
  for (const Set* p : parts) s.insert(p->begin(), p->end());
  return s;
}

// Each row is one phrase, split into words in the order they must appear. Words are composed here
// because the matching code composes only its input.
Phrases phrases(std::initializer_list<std::initializer_list<const char*>> rows) {
  Phrases out;
  for (const auto& row : rows) {
    std::vector<std::string> r;
    for (const char* w : row) r.push_back(text::nfc(w));
    out.push_back(std::move(r));
  }
  return out;
}

// Exceptions to the "ends in t" guess of mayBeFiniteVerb(). finiteVerbs() is asked before this
// list, so a word found in both counts as a verb.
const Set& nonVerbsEndingInT() {
  static const Set s = make({"nicht", "jetzt", "erst", "dort", "seit", "bereits", "meist", "sonst", "zuletzt",
                             "selbst", "fast", "oft", "mit", "gut", "weit", "spät", "laut", "halt", "insgesamt",
                             "zumindest", "mindestens", "höchstens", "nächst", "erstmal", "breit", "leicht", "recht",
                             "echt", "heut", "samt", "nebst", "statt", "bist"});
  return s;
}

// isOrdinal() strips an adjective ending and looks for the rest here: "dritten" minus "en" is
// "dritt". The bare stems are tested too, by isNumeric() and mayBeFiniteVerb(). The list stops at
// twelve.
const Set& ordinalStems() {
  static const Set s = make({"erst", "zweit", "dritt", "viert", "fünft", "sechst", "siebt", "acht", "neunt", "zehnt",
                             "elft", "zwölft"});
  return s;
}

// A determiner is the stem plus exactly one of these endings, with nothing left over.
struct Stem {
  std::string stem;
  std::vector<std::string> endings;
};

// Covers words whose forms are built in isDeterminer() rather than spelled out in determiners().
// Endings are listed per stem because the stems do not all take the same ones.
const std::vector<Stem>& determinerStems() {
  static const std::vector<Stem> stems = {
      {"irgendein", {"", "e", "en", "em", "er", "es"}},
      {"jen", {"er", "e", "es", "en", "em"}},
      {"solch", {"", "er", "e", "es", "en", "em"}},
      {"manch", {"", "er", "e", "es", "en", "em"}},
  };
  return stems;
}

}  // namespace

// Composes the query to match how make() stored the words. Case is left alone, so "Der" is not
// found in articles().
bool contains(const Set& set, std::string_view word) { return set.count(text::nfc(word)) != 0; }

// Also used by startsWithAdverbialPhrase() for openings such as "das nächste mal", besides feeding
// the larger lists.
const Set& articles() {
  static const Set s = make({"der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer", "eines"});
  return s;
}

// "ihr" is in personalPronouns() as well, so membership here does not settle which role the word
// has in a sentence.
const Set& possessives() {
  static const Set s = make({"mein", "meine", "meinen", "meinem", "meiner", "dein", "deine", "deinen", "deinem",
                             "deiner", "sein", "seine", "seinen", "seinem", "seiner", "ihr", "ihre", "ihren", "ihrem",
                             "ihrer", "unser", "unsere", "unseren", "unserem", "unserer", "euer", "eure", "euren",
                             "eurem"});
  return s;
}

// Not the full test for a determiner: quantifiers and forms such as "jener" or "solchen" are
// recognised only by isDeterminer().
const Set& determiners() {
  static const Set s = unite({&articles(), &possessives()},
                             {"kein", "keine", "keinen", "keinem", "keiner", "keines", "dieser", "diese", "dieses",
                              "diesen", "diesem", "jeder", "jede", "jedes", "jeden", "jedem", "welcher", "welche",
                              "welches", "welchen", "welchem"});
  return s;
}

// Kept apart from determiners() so that callers can tell the two groups apart; isDeterminer()
// accepts both.
const Set& quantifiers() {
  static const Set s = make({"alle", "weitere", "mehrere", "beide", "beiden", "etliche", "etlichen", "einige",
                             "einigen", "viele", "vielen", "wenige", "wenigen", "derselbe", "dieselbe", "dasselbe",
                             "denselben", "demselben", "desselben", "derselben"});
  return s;
}

// Contractions with an article, such as "am" or "ins", are entries of their own because lookups
// compare whole words. The list feeds functionWords() and the "mal" rule in
// startsWithAdverbialPhrase().
const Set& prepositions() {
  static const Set s = make({"an", "am", "ans", "auf", "aufs", "aus", "bei", "beim", "bis", "durch", "für", "fürs",
                             "gegen", "hinter", "hinterm", "in", "im", "ins", "mit", "nach", "neben", "ohne", "seit",
                             "über", "überm", "um", "ums", "unter", "unterm", "von", "vom", "vor", "vorm", "zu", "zum",
                             "zur", "zwischen", "ab", "pro", "je", "wegen", "trotz", "laut", "statt", "per", "via",
                             "innerhalb", "außerhalb"});
  return s;
}

// A hand-kept selection from prepositions(). A word added here does not become a preposition for
// the other functions unless it is added there too.
const Set& temporalPrepositions() {
  static const Set s = make({"um", "bis", "ab", "seit"});
  return s;
}

// Also a selection from prepositions(), sharing no word with temporalPrepositions().
const Set& localPrepositions() {
  static const Set s = make({"in", "im", "ins", "nach", "zu", "zum", "zur", "bei", "beim", "aus", "auf", "aufs",
                             "unter", "unterm", "hinter", "hinterm", "neben", "zwischen"});
  return s;
}

const Set& degreeWords() {
  static const Set s = make({"sehr", "ganz", "besonders", "wirklich", "so", "recht", "ziemlich", "äußerst", "höchst",
                             "echt", "richtig", "total", "extrem", "überaus", "wenig", "völlig", "komplett"});
  return s;
}

// "sie", "es" and "ihr" can also be objects in German but are listed only here, not in
// objectPronouns().
const Set& personalPronouns() {
  static const Set s = make({"ich", "du", "er", "sie", "es", "wir", "ihr", "man"});
  return s;
}

const Set& objectPronouns() {
  static const Set s = make({"mich", "mir", "dich", "dir", "ihn", "ihm", "uns", "euch", "ihnen", "sich"});
  return s;
}

// The forms of "kein" are in determiners() too, so "keine" counts both as a negation and as a
// determiner.
const Set& negations() {
  static const Set s = make({"nicht", "kein", "keine", "keinen", "keinem", "keiner", "keines", "nie", "niemals",
                             "nirgends", "nirgendwo", "niemand", "nichts", "weder"});
  return s;
}

// Kept as a small list of its own and included whole in clauseConjunctions().
const Set& conjunctions() {
  static const Set s = make({"und", "oder"});
  return s;
}

// Includes "und" and "oder" from conjunctions(), so a caller that must treat those two differently
// has to ask conjunctions() first.
const Set& clauseConjunctions() {
  static const Set s = unite({&conjunctions()}, {"aber", "denn", "sondern", "weil", "dass", "ob", "wenn", "falls",
                                                 "obwohl", "damit", "bevor", "nachdem", "sodass", "während", "als",
                                                 "sobald", "sofern", "solange", "seitdem", "indem"});
  return s;
}

// "welche", "welcher" and "welches" are determiners as well. statementOpeners() lists phrases that
// begin with one of these words without asking anything.
const Set& questionWords() {
  static const Set s = make({"wie", "wo", "was", "wer", "wann", "warum", "wieso", "weshalb", "wohin", "woher", "wen",
                             "wem", "welche", "welcher", "welches"});
  return s;
}

// startsWithAdverbialPhrase() compares these rows with the start of a word list. Nouns are written
// in lower case because the input is compared without changing its case. Row order has no effect,
// since one matching row is enough.
const Phrases& adverbialPhrases() {
  static const Phrases p = phrases({
      {"im", "ernst"}, {"in", "echt"}, {"zum", "glück"}, {"zum", "beispiel"}, {"im", "prinzip"}, {"im", "grunde"},
      {"im", "gegenteil"}, {"auf", "jeden", "fall"}, {"auf", "keinen", "fall"}, {"auf", "alle", "fälle"},
      {"auf", "gar", "keinen", "fall"}, {"in", "wirklichkeit"}, {"zum", "schluss"}, {"in", "ordnung"},
      {"im", "moment"}, {"zur", "zeit"}, {"zurzeit"}, {"im", "übrigen"}, {"vor", "allem"}, {"unter", "anderem"},
      {"zum", "teil"}, {"im", "endeffekt"}, {"im", "allgemeinen"}, {"im", "großen", "und", "ganzen"},
      {"in", "der", "tat"}, {"an", "sich"}, {"zum", "spaß"}, {"aus", "spaß"}, {"im", "scherz"}, {"aus", "versehen"},
      {"mit", "absicht"}, {"ohne", "witz"}, {"ohne", "scheiß"}, {"ohne", "mist"}, {"von", "wegen"}, {"zum", "einen"},
      {"zum", "anderen"}, {"in", "erster", "linie"}, {"im", "nachhinein"}, {"im", "voraus"}, {"nach", "wie", "vor"},
      {"ab", "und", "zu"}, {"bei", "weitem"}, {"von", "mir", "aus"}, {"um", "ehrlich", "zu", "sein"},
      {"um", "gottes", "willen"}, {"um", "himmels", "willen"}, {"im", "gegensatz"}, {"im", "vergleich"},
      {"in", "zukunft"}, {"bis", "jetzt"}, {"bis", "dahin"}, {"seit", "langem"}, {"seit", "kurzem"},
      {"vor", "kurzem"}, {"im", "leben"}, {"im", "ganzen"}, {"im", "falle"}, {"im", "fall"},
      {"auf", "die", "schnelle"}, {"mit", "sicherheit"}, {"ohne", "frage"}, {"ohne", "zweifel"}, {"im", "zweifel"},
      {"zu", "recht"}, {"zu", "unrecht"}, {"auf", "anhieb"}, {"in", "der", "regel"}, {"im", "vorfeld"},
      {"in", "aller", "ruhe"}, {"in", "ruhe"}, {"in", "eile"}, {"bei", "laune"}, {"im", "bilde"}, {"im", "griff"},
      {"in", "sicherheit"}, {"auf", "dem", "laufenden"}, {"im", "rahmen"}, {"im", "detail"}, {"unter", "uns"},
      {"unter", "vier", "augen"}, {"im", "notfall"}, {"zur", "not"}, {"zur", "sicherheit"}, {"im", "ernstfall"},
      {"im", "sinne"}, {"in", "dem", "sinne"}, {"am", "stück"}, {"auf", "dauer"}, {"auf", "abruf"}, {"in", "kürze"},
      {"im", "wesentlichen"}, {"im", "einzelnen"}, {"in", "jedem", "fall"}, {"in", "keinem", "fall"},
      {"im", "besten", "fall"}, {"im", "schlimmsten", "fall"}, {"an", "und", "für", "sich"}, {"im", "gegenzug"},
      {"ohne", "ende"}, {"ohne", "grund"}, {"mit", "recht"}, {"mit", "glück"}, {"mit", "mühe"},
      {"beim", "besten", "willen"}, {"bei", "gelegenheit"}, {"bei", "bedarf"}, {"nach", "bedarf"},
      {"nach", "möglichkeit"}, {"nach", "plan"}, {"zur", "abwechslung"}, {"zur", "info"}, {"zur", "erinnerung"},
      {"zu", "ende"}, {"im", "grunde", "genommen"}, {"in", "wahrheit"}, {"im", "klartext"},
      {"im", "ernst", "jetzt"}, {"im", "endeffekt"}, {"in", "echt", "jetzt"}, {"im", "prinzip", "ja"},
      {"auf", "die", "dauer"}, {"aus", "prinzip"}, {"vor", "ort"}, {"im", "voraus"}, {"in", "summe"},
      {"unterm", "strich"}, {"unter", "dem", "strich"},
  });
  return p;
}

const Set& timeAdverbs() {
  static const Set s = make({"heute", "morgen", "übermorgen", "gestern", "vorgestern", "jetzt", "später", "bald",
                             "sofort", "gleich", "früh", "abends", "morgens", "mittags", "nachts", "danach", "davor",
                             "zuerst", "dann"});
  return s;
}

// A plain membership list without day numbers. The date readers keep their own table, so a name
// added here does not reach them.
const Set& weekdays() {
  static const Set s = make({"montag", "dienstag", "mittwoch", "donnerstag", "freitag", "samstag", "sonnabend",
                             "sonntag"});
  return s;
}

// Membership only, like weekdays(); the month numbers are in the table of the date readers.
const Set& months() {
  static const Set s = make({"januar", "februar", "märz", "april", "mai", "juni", "juli", "august", "september",
                             "oktober", "november", "dezember"});
  return s;
}

// Mixes full words, short forms and signs in lower case, so "°C" must arrive as "°c". Wider than
// what canonicalUnit() can resolve: "uhr" and "minuten" are units here but have no sign.
const Set& units() {
  static const Set s = make({"uhr", "euro", "cent", "prozent", "minuten", "minute", "stunden", "stunde", "tage", "tag",
                             "wochen", "woche", "monate", "monat", "jahre", "jahr", "kilo", "kilogramm", "gramm", "kg",
                             "g", "km", "kilometer", "meter", "m", "liter", "grad", "stück", "personen", "leute",
                             "seiten", "seite", "punkte", "€", "%", "dollar", "franken", "kilometern", "metern",
                             "zentimeter", "zentimetern", "cm", "litern", "l", "°", "°c"});
  return s;
}

// Maps inflected and short forms to one sign, so "kilo" and "kilogramm" both give "kg". Keys are
// stored as written, which works because they are plain ASCII; a key with an umlaut would need
// text::nfc, since canonicalUnit() looks up a composed word.
const std::unordered_map<std::string, std::string>& unitSigns() {
  static const std::unordered_map<std::string, std::string> m = {
      {"prozent", "%"}, {"euro", "€"}, {"kilogramm", "kg"}, {"kilo", "kg"}, {"gramm", "g"},
      {"kilometer", "km"}, {"kilometern", "km"}, {"meter", "m"}, {"metern", "m"}, {"zentimeter", "cm"},
      {"zentimetern", "cm"}, {"liter", "l"}, {"litern", "l"}, {"grad", "°"},
  };
  return m;
}

// "halt" is in modalParticles() as well, so the two lists are not exclusive.
const Set& discourseParticles() {
  static const Set s = make({"also", "halt", "quasi", "sozusagen"});
  return s;
}

// Articles, prepositions and question words come in whole, while the pronouns are spelled out
// instead of taken from personalPronouns(). So "ich" and "wir" are included, but "sie" and "ihr"
// are not.
const Set& functionWords() {
  static const Set s = unite(
      {&articles(), &prepositions(), &questionWords()},
      {"ich", "du", "er", "es", "wir", "man", "mein", "meine", "dein", "deine", "sein", "seine", "unser", "unsere",
       "und", "oder", "aber", "denn", "weil", "dass", "ob", "wenn", "als", "doch", "auch", "noch", "schon", "nur",
       "nicht", "kein", "keine", "ja", "nein", "also", "dann", "jetzt", "nun", "hier", "da", "dort", "so", "mal",
       "bitte", "gerne", "gern", "natürlich", "leider", "vielleicht", "bald", "immer", "nie", "oft", "gestern",
       "heute", "später", "zuerst", "danach", "davor", "sonst", "ganz", "sehr", "obwohl", "damit", "falls", "bevor",
       "nachdem", "sodass", "während", "kannst", "kann", "könnte", "könntest", "hast", "habe", "haben", "ist", "sind",
       "war", "bin", "wird", "werden", "will", "muss"});
  return s;
}

// Becomes part of finiteVerbs(), so each form here makes mayBeFiniteVerb() return true at once.
const Set& auxiliaries() {
  static const Set s = make({"bin", "bist", "ist", "sind", "seid", "war", "warst", "waren", "wäre", "wären", "hab",
                             "habe", "hast", "hat", "haben", "habt", "hatte", "hatten", "wird", "werden", "wurde",
                             "wurden", "kann", "kannst", "können", "konnte", "muss", "musst", "müssen", "musste",
                             "soll", "sollst", "sollen", "sollte", "will", "willst", "wollen", "wollte", "darf",
                             "dürfen", "durfte", "mag", "möchte", "möchten"});
  return s;
}

// Needed above all for forms the "t" guess cannot find, such as "kommen" or "brauche".
const Set& finiteVerbs() {
  static const Set s = unite({&auxiliaries()},
                             {"steht", "stehen", "gibt", "geben", "kommt", "kommen", "geht", "gehen", "fehlt",
                              "fehlen", "bedeutet", "beginnt", "braucht", "brauchen", "brauche", "heißt", "zeigt",
                              "enthält", "bleibt", "liegt", "sieht", "endet", "startet", "passt", "macht", "machen",
                              "folgt", "gehört"});
  return s;
}

// Entries have no final dot but keep inner ones, so the caller must strip the last dot: "z.B." is
// looked up as "z.b". The single letters cover the spaced form "z. B.", where each part is a word
// of its own.
const Set& abbreviations() {
  static const Set s = make({"z.b", "z", "b", "d.h", "d", "h", "u.a", "u", "a", "s", "ca", "bzw", "usw", "ggf", "etc",
                             "vgl", "nr", "dr", "prof", "st", "evtl", "inkl", "tel", "str", "hr", "fr", "mio", "mrd",
                             "ff", "abs", "bspw", "zb", "dh", "ua", "geb", "jh", "jhd", "std", "min", "mo", "di", "mi",
                             "tsd", "bzgl", "zzgl", "allg"});
  return s;
}

// Overlaps with auxiliaries(), but neither list contains the other: "könnte" is only in this one
// of the two, "konnte" only in auxiliaries(). A caller that needs both groups must ask both.
const Set& modalVerbs() {
  static const Set s = make({"kann", "kannst", "können", "könnt", "könnte", "könntest", "könnten", "könntet", "will",
                             "willst", "wollen", "wollt", "wollte", "wolltest", "wollten", "soll", "sollst", "sollen",
                             "sollt", "sollte", "solltest", "sollten", "muss", "musst", "müssen", "müsst", "müsste",
                             "müsstest", "müssten", "darf", "darfst", "dürfen", "dürft", "dürfte", "dürftest",
                             "dürften", "mag", "magst", "mögen", "möchte", "möchtest", "möchten", "würde", "würdest",
                             "würden", "würdet"});
  return s;
}

const Set& modalParticles() {
  static const Set s = make({"doch", "ja", "eben", "halt", "wohl", "eh", "ruhig"});
  return s;
}

// Holds single words, so a longer greeting is represented by its first word, as with "guten" or
// "grüß".
const Set& greetings() {
  static const Set s = make({"hallo", "hi", "hey", "servus", "moin", "liebe", "lieber", "liebes", "guten",
                             "hallöchen", "grüß"});
  return s;
}

// Each row starts with a word from questionWords() but opens a statement, as in "wie gesagt". The
// rows use the same form as adverbialPhrases(): composed, lower-case words in order.
const Phrases& statementOpeners() {
  static const Phrases p = phrases({
      {"wie", "gesagt"}, {"wie", "besprochen"}, {"wie", "erwähnt"}, {"wie", "vereinbart"}, {"wie", "versprochen"},
      {"wie", "angekündigt"}, {"wie", "bestellt"}, {"wie", "geplant"}, {"wie", "gewünscht"}, {"wie", "erwartet"},
      {"wie", "gewohnt"}, {"wie", "immer"}, {"wie", "üblich"}, {"wie", "verabredet"}, {"wie", "abgesprochen"},
      {"wie", "gehabt"}, {"wie", "bereits"}, {"wie", "schon"}, {"wie", "gestern"}, {"wie", "heute"},
      {"wie", "angefragt"}, {"wie", "befürchtet"}, {"wie", "gedacht"}, {"wie", "dem", "auch", "sei"},
      {"was", "weiß", "ich"}, {"wer", "weiß"}, {"was", "auch", "immer"}, {"wie", "auch", "immer"},
  });
  return p;
}

const Set& sayingVerbs() {
  static const Set s = make({"sagt", "sagte", "meint", "meinte", "fragt", "fragte", "erzählt", "erzählte", "schreibt",
                             "schrieb", "antwortet", "antwortete", "ruft", "rief", "behauptet", "erklärt", "erklärte"});
  return s;
}

// The key is a lower-case word, the value the text to put in its place. A value may have several
// words and carries its own capitals, as in "auf jeden Fall", so it is output text and not a key
// for the other lists.
const std::unordered_map<std::string, std::string>& misspellings() {
  static const std::unordered_map<std::string, std::string> m = {
      {"garnicht", "gar nicht"}, {"garkein", "gar kein"}, {"garkeine", "gar keine"}, {"garkeinen", "gar keinen"},
      {"garkeinem", "gar keinem"}, {"garkeiner", "gar keiner"}, {"vorallem", "vor allem"},
      {"aufjedenfall", "auf jeden Fall"}, {"bisjetzt", "bis jetzt"}, {"nichtmal", "nicht mal"},
      {"weisst", "weißt"},
  };
  return m;
}

// Covers 0 to 12, 100 and 1000. isCardinal() uses only the keys and finds compounds by their
// endings. "ein" is absent, so in this file it is an article and not a number.
const std::unordered_map<std::string, int>& cardinals() {
  static const std::unordered_map<std::string, int> m = [] {
    std::unordered_map<std::string, int> t;
    // The words are composed one by one, as make() does for the sets, because "fünf" and "zwölf"
    // have umlauts and are looked up in composed form.
    for (auto [w, v] : std::initializer_list<std::pair<const char*, int>>{
             {"null", 0}, {"eins", 1}, {"zwei", 2}, {"drei", 3}, {"vier", 4}, {"fünf", 5}, {"sechs", 6},
             {"sieben", 7}, {"acht", 8}, {"neun", 9}, {"zehn", 10}, {"elf", 11}, {"zwölf", 12}, {"hundert", 100},
             {"tausend", 1000}})
      t.emplace(text::nfc(w), v);
    return t;
  }();
  return m;
}

// Asked by isNumeric() and mayBeFiniteVerb(), since isOrdinal() does not accept the ending "ens".
const Set& enumerationAdverbs() {
  static const Set s = make({"erstens", "zweitens", "drittens", "viertens", "fünftens", "sechstens", "siebtens",
                             "achtens", "neuntens", "zehntens"});
  return s;
}

// Tries the spelled-out lists first, then stem plus ending. Requiring the whole rest to be a
// listed ending separates "manchen" (rest "en", accepted) from "manchmal" (rest "mal", refused).
bool isDeterminer(std::string_view word) {
  std::string w = text::nfc(word);
  if (determiners().count(w) || quantifiers().count(w)) return true;
  for (const Stem& s : determinerStems()) {
    if (!text::startsWith(w, s.stem)) continue;
    // A view into w, which lives until the function returns.
    std::string_view ending = std::string_view(w).substr(s.stem.size());
    for (const std::string& e : s.endings)
      if (ending == e) return true;
  }
  return false;
}

// Accepts signs and short forms only: "kg" gives "kilogramm", but "kilogramm" itself gives
// nothing. Full words must go through canonicalUnit(). "°" and "°c" both give "grad".
std::optional<std::string> unitWord(std::string_view sign) {
  static const std::pair<const char*, const char*> table[] = {
      {"%", "prozent"}, {"€", "euro"}, {"kg", "kilogramm"}, {"g", "gramm"}, {"km", "kilometer"},
      {"m", "meter"},   {"cm", "zentimeter"}, {"l", "liter"}, {"°", "grad"}, {"°c", "grad"},
  };
  std::string s = text::nfc(sign);
  for (const auto& [k, v] : table)
    if (s == k) return std::string(v);
  return std::nullopt;
}

// Brings the spellings of a unit to one word by way of its sign: "kilo" becomes "kg" and then
// "kilogramm", and "metern" becomes "m" and then "meter". A sign has no entry in unitSigns() and
// goes straight to unitWord(). Units without a sign, such as "minuten", give no result.
std::optional<std::string> canonicalUnit(std::string_view word) {
  std::string w = text::nfc(word);
  if (auto it = unitSigns().find(w); it != unitSigns().end()) w = it->second;
  return unitWord(w);
}

// True when the list begins with a known phrase; further words may follow. An empty list gives
// false.
bool startsWithAdverbialPhrase(const std::vector<std::string>& words) {
  for (const auto& row : adverbialPhrases()) {
    // Keeps words[i] in range below, and a list shorter than the phrase could not match anyway.
    if (words.size() < row.size()) continue;
    bool all = true;
    for (std::size_t i = 0; i < row.size() && all; ++i) all = text::nfc(words[i]) == row[i];
    if (all) return true;
  }
  // Covers phrases whose middle word varies, such as "das nächste mal" or "beim ersten mal". The
  // second word is not examined; the first must be a preposition or an article.
  if (words.size() < 3 || words[2] != "mal") return false;
  return contains(prepositions(), words[0]) || contains(articles(), words[0]);
}

// A guess, as the name says: known verbs are accepted, known exceptions and numerals refused, and
// any other word of three or more letters ending in "t" passes. "arbeitet" gives true, but so does
// the noun "stadt". The order matters, because a listed verb must win over the later refusals.
bool mayBeFiniteVerb(std::string_view word) {
  if (contains(finiteVerbs(), word)) return true;
  if (contains(nonVerbsEndingInT(), word)) return false;
  // The same four tests as isNumeric(). Without them "acht" and "zehnt" would pass as verbs
  // because of their final "t".
  if (isCardinal(word) || contains(enumerationAdverbs(), word) || contains(ordinalStems(), word) || isOrdinal(word))
    return false;
  auto gs = text::graphemes(word);
  if (gs.size() < 3 || !text::endsWith(word, "t")) return false;
  // One character that is not a letter, such as a hyphen or dot, rules the word out.
  for (const text::Grapheme& g : gs)
    if (!text::isLetter(g.first)) return false;
  return true;
}

// Accepts cardinals, enumeration adverbs, bare ordinal stems and inflected ordinals: "drei", "3",
// "drittens", "dritt" and "dritten" all pass.
bool isNumeric(std::string_view word) {
  return isCardinal(word) || contains(enumerationAdverbs(), word) || contains(ordinalStems(), word) ||
         isOrdinal(word);
}

// Looks at spelling alone, so "rote" passes and so does the noun "leute". The minimum of four
// graphemes keeps out short words such as "der" and "den".
bool hasAdjectiveEnding(std::string_view word) {
  if (text::graphemeLength(word) < 4) return false;
  for (const char* e : {"e", "en", "er", "es", "em"})
    if (text::endsWith(word, e)) return true;
  return false;
}

// One number character anywhere is enough, so "3." counts. Otherwise the word must be in
// cardinals() or end in a listed tens, hundred or thousand word: "fünfundzwanzig" passes through
// "zwanzig" and "zweitausend" through "tausend".
bool isCardinal(std::string_view word) {
  for (const text::Grapheme& g : text::graphemes(word))
    if (text::isNumber(g.first)) return true;
  std::string w = text::nfc(word);
  if (cardinals().count(w)) return true;
  for (const char* e : {"zehn", "zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig",
                        "neunzig", "hundert", "tausend"})
    if (text::endsWith(w, e)) return true;
  return false;
}

// Tries each ending and accepts the word if the rest is an ordinal stem: "dritter" minus "er"
// leaves "dritt". The stems stop at twelve, so "zwanzigsten" gives false. An ending that fits
// without a known stem does not end the search.
bool isOrdinal(std::string_view word) {
  std::string w = text::nfc(word);
  for (const char* e : {"e", "en", "em", "er", "es"}) {
    std::string_view ending(e);
    if (text::endsWith(w, ending) && ordinalStems().count(w.substr(0, w.size() - ending.size()))) return true;
  }
  return false;
}

}  // namespace quorvin::GermanWords
