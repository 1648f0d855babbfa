/*
 * Covers two separate things: legal documents and the key in the widget's link. Documents are
 * templates with {{NAME}} placeholders, filled from a map of values, and launchProblems reports
 * what is still incomplete in values and files. The key lives in a file in the fixture's folder,
 * and a link is accepted only if its k parameter equals that key.
 */
#include <sys/stat.h>

#include "kit/core/foundation/l10n.h"
#include "kit/core/store/legal_texts.h"
#include "kit/core/store/widget_link_key.h"
#include "store_fixture.h"

namespace quorvin::testing {
namespace {

using K = AppConfig::LegalKey;

// Returns a fresh map for which launchProblems has no complaint, so a test can blank or erase one
// entry. The address has three lines because fill treats line breaks differently by position.
LegalTexts::Values complete() {
  return {{K::firmenname, "Murvel GmbH"},      {K::anschrift, "Hauptstraße 1\n10115 Berlin\nDeutschland"},
          {K::vertretung, "Erika Muster"},     {K::supportEmail, "hilfe@example.org"},
          {K::datenschutzEmail, "dsb@example.org"}, {K::register_, "Amtsgericht Berlin, HRB 1"},
          {K::ustID, "DE123"}};
}

TEST(LegalTextsTest, FillLinesAndSentences) {
  auto v = complete();
  // A placeholder alone on its line loses its indent and keeps the line breaks of the value;
  // inside a sentence the lines are joined with a comma and a space.
  EXPECT_EQ(LegalTexts::fill("  {{ANSCHRIFT}}", v), "Hauptstraße 1\n10115 Berlin\nDeutschland");
  EXPECT_EQ(LegalTexts::fill("Sitz: {{ANSCHRIFT}}.", v), "Sitz: Hauptstraße 1, 10115 Berlin, Deutschland.");
  // A value of nothing but white space counts as absent, so the placeholder stays visible instead
  // of leaving a gap.
  v[K::firmenname] = "  \n \n";
  EXPECT_EQ(LegalTexts::fill("{{FIRMENNAME}}", v), "{{FIRMENNAME}}");
  EXPECT_EQ(LegalTexts::placeholders("{{A_1}} {{low}} {{B}}"), (std::set<std::string>{"A_1", "B"}));
}

TEST(LegalTextsTest, MissingVatNumberDropsItsSections) {
  auto v = complete();
  v.erase(K::ustID);
  // Steuer holds only the VAT paragraph, so its heading goes too. Leer was empty from the start
  // and stays. Gemischt loses just the paragraph with the placeholder and keeps A.
  std::string text = "# T\n\n## Steuer\n\nNr: {{UST_ID}}\n\n## Kontakt\n\nMail\n\n## Leer\n\n## Gemischt\n\nA\n\n{{UST_ID}} B";
  EXPECT_EQ(LegalTexts::fill(text, v), "# T\n\n## Kontakt\n\nMail\n\n## Leer\n\n## Gemischt\n\nA");
  EXPECT_EQ(LegalTexts::fill("x {{UST_ID}}", complete()), "x DE123");
  // With an empty first argument the text comes back unchanged, placeholder included.
  EXPECT_EQ(LegalTexts::omitSections({}, "a\n\n{{UST_ID}}"), "a\n\n{{UST_ID}}");
}

TEST(LegalTextsTest, LoadingByNameAndLanguage) {
  EXPECT_EQ(LegalTexts::fileName(LegalTexts::Document::impressum, "en"), "impressum.en.md");
  EXPECT_TRUE(LegalTexts::raw("impressum.de.md"));
  EXPECT_EQ(LegalTexts::raw("nichts.de.md"), std::nullopt);
  // A language without its own document falls back to German.
  EXPECT_EQ(LegalTexts::load(LegalTexts::Document::impressum, "fr"), LegalTexts::load(LegalTexts::Document::impressum, "de"));
  // An unknown name loads as an empty string, while raw returns nullopt for a file it does not
  // have.
  EXPECT_EQ(LegalTexts::load("unbekannt"), "");
  std::string licences = LegalTexts::load("lizenzen");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(licences.rfind("## Parakeet TDT 0.6B v3\n\n", 0), 0u);
  EXPECT_NE(licences.find("Permission is hereby granted"), std::string::npos);
  EXPECT_EQ(licences.find("\n\nPermission"), std::string::npos);  // paragraph breaks became line breaks
  // From here to the end of the scope, load without a language argument follows this setting.
  L10n::TaskLanguage english("en");
  EXPECT_EQ(LegalTexts::load("impressum").rfind("# Imprint", 0), 0u);
}

TEST(LegalTextsTest, LaunchProblems) {
  const std::string ready = "# Impressum\n\n{{FIRMENNAME}}";
  EXPECT_TRUE(AppConfig::launchProblems(complete(), [&](const std::string&) { return ready; }).empty());

  auto missing = AppConfig::launchProblems(complete(), [](const std::string&) { return std::nullopt; });
  // The values are complete and the loader finds nothing, so the six messages are all about files.
  ASSERT_EQ(missing.size(), 6u);
  EXPECT_EQ(missing[0], "datenschutzerklaerung.de.md fehlt in den Ressourcen");
  EXPECT_EQ(missing[5], "nutzungsbedingungen.en.md fehlt in den Ressourcen");

  auto v = complete();
  // A blank value and an erased one are reported alike, each as empty.
  v[K::supportEmail] = " ";
  v.erase(K::register_);
  auto problems = AppConfig::launchProblems(v, [](const std::string& name) -> std::optional<std::string> {
    // This one text causes the last two messages: placeholders without a value, and the draft
    // mark.
    if (name == "impressum.de.md") return "{{REGISTER}} {{SUPPORT_EMAIL}} (draft)";
    return "fertig";
  });
  // The blank support address counts twice, once as an empty value and once for the hidden mail
  // button. With the register entry and the two messages about the document that makes five.
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[0], "AppConfig.legalValues: {{SUPPORT_EMAIL}} ist leer");
  EXPECT_EQ(problems[1], "AppConfig.legalValues: {{REGISTER}} ist leer");
  EXPECT_EQ(problems[2], "Support-Adresse fehlt: „E-Mail schreiben“ ist in der App ausgeblendet (B8)");
  EXPECT_EQ(problems[3], "impressum.de.md: Platzhalter ohne Wert [\"REGISTER\", \"SUPPORT_EMAIL\"]");
  EXPECT_EQ(problems[4],
            "impressum.de.md: noch als Entwurf markiert, erst nach der Freigabe entfernen (docs/vor-dem-launch.md, Schritt 3)");
  // The compiled-in documents are drafts until the publisher's values are filled in.
  EXPECT_FALSE(AppConfig::launchProblems(AppConfig::legalValues()).empty());
}

TEST_F(StoreTest, WidgetKeyIsMadeOnceAndOwnerOnly) {
  WidgetLinkKey k(folder_);
  auto key = k.readOrCreate();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 64u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second call must return the stored key; a new one would break links already built with the
  // first.
  EXPECT_EQ(k.readOrCreate(), key);
  EXPECT_EQ(read(folder_ / "widget-link-key"), *key);
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "widget-link-key").c_str(), &st), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(k.recordURL(), "murvel://record?k=" + *key);

  // A line break at the end of the file is not part of the key.
  put(folder_ / "widget-link-key", *key + "\n");
  EXPECT_EQ(k.read(), key);
  EXPECT_TRUE(k.accepts("murvel://record?k=" + *key));
  // Scheme, host and path play no part in the decision, only the k parameter does.
  EXPECT_TRUE(k.accepts("https://elsewhere/x?a=1&k=" + *key));
  std::string changed = *key;
  // Picks a different letter if the character is already an a, so the key really changes.
  changed[10] = changed[10] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(k.accepts("murvel://record?k=" + changed));
  EXPECT_FALSE(k.accepts("murvel://record?key=" + *key));
  // A correct k after a wrong one does not rescue the link.
  EXPECT_FALSE(k.accepts("murvel://record?k=" + changed + "&k=" + *key));
  EXPECT_FALSE(k.accepts("murvel://record"));
}

TEST_F(StoreTest, MalformedWidgetKeyIsNeverReplaced) {
  WidgetLinkKey k(folder_);
  // One character short, one too many, and the right length with a letter outside the hex digits.
  for (std::string bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
    put(folder_ / "widget-link-key", bad);
    EXPECT_EQ(k.read(), std::nullopt);
    // A malformed file is not treated as absent: no key is returned and the file keeps its bytes.
    EXPECT_EQ(k.readOrCreate(), std::nullopt);
    EXPECT_EQ(read(folder_ / "widget-link-key"), bad);
  }
  // Generated keys are lower case, but upper-case digits are well formed too. The comparison
  // respects case, so the same digits in lower case are refused.
  std::string upper(64, 'A');
  put(folder_ / "widget-link-key", upper);
  EXPECT_EQ(k.read(), upper);
  EXPECT_TRUE(k.accepts("murvel://record?k=" + upper));
  EXPECT_FALSE(k.accepts("murvel://record?k=" + std::string(64, 'a')));
  // 61 ASCII digits and one full-width digit (three bytes) are 64 bytes.
  EXPECT_TRUE(WidgetLinkKey::isWellFormed(std::string(61, '1') + "\uFF11"));
  // Without a folder there is no key: the link carries no k, and no key is accepted.
  EXPECT_EQ(WidgetLinkKey(std::nullopt).recordURL(), "murvel://record");
  EXPECT_FALSE(WidgetLinkKey(std::nullopt).accepts("murvel://record?k=" + upper));
  EXPECT_EQ(WidgetLinkKey::widgetKind(), "app.murvel.Murvel.dictate");
}

}  // namespace
}  // namespace quorvin::testing
