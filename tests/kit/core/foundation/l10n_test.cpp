/*
 * Checks how the language is chosen, how texts are looked up and filled with arguments, and
 * whether the German and English tables agree with each other and with the keys used in the
 * sources. The fixture clears or sets the locale environment variables and resets the override, so
 * each of its tests starts from a German system language. On top of that the tests layer an
 * override and a scoped task language, the latter also across an executor. The table tests need no
 * fixture, since they name the language they read.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/executor.h"
#include "kit/core/foundation/l10n.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts them back.
class EnvGuard {
public:
  void set(const char* name, const char* value) {
    // Just the first call for a name saves the old value; a second set in the same test would
    // otherwise record the test's own value as the original.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // A null value removes the variable, which differs from setting it to an empty string.
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

private:
  // An empty optional means the variable was not set before, so the destructor unsets it again.
  std::map<std::string, std::optional<std::string>> saved_;
};

class L10nTest : public ::testing::Test {
protected:
  void SetUp() override {
    // These three take precedence over LANG by the usual gettext rules, so they must be gone for
    // LANG to decide.
    env_.set("LANGUAGE", nullptr);
    env_.set("LC_ALL", nullptr);
    env_.set("LC_MESSAGES", nullptr);
    env_.set("LANG", "de_DE.UTF-8");
    L10n::setLanguageOverride(std::nullopt);
  }
  void TearDown() override { L10n::setLanguageOverride(std::nullopt); }
  EnvGuard env_;
};

TEST_F(L10nTest, ChoosesTaskLanguageThenOverrideThenSystem) {
  EXPECT_EQ(L10n::language(), "de");
  EXPECT_EQ(L10n::string("day.today"), "Heute");
  L10n::setLanguageOverride("de");
  {
    // The task language wins over the override while the scope lives; when it ends, the override's
    // German answers again.
    L10n::TaskLanguage scope("en");
    EXPECT_EQ(L10n::language(), "en");
    EXPECT_EQ(L10n::bundle(), "en");
    EXPECT_STREQ(L10n::locale().getLanguage(), "en");
    EXPECT_EQ(L10n::string("day.today"), "Today");
  }
  EXPECT_EQ(L10n::string("day.today"), "Heute");
}

TEST_F(L10nTest, CodeWithoutATableFallsBackButKeepsTheLocale) {
  env_.set("LANG", "en_US.UTF-8");
  // There is a table for "de" but none for "de-DE", so the texts come from the system's English
  // while the locale keeps language and region from the override.
  L10n::setLanguageOverride("de-DE");
  EXPECT_EQ(L10n::language(), "de-DE");
  EXPECT_EQ(L10n::bundle(), "en");  // the system's choice answers
  EXPECT_STREQ(L10n::locale().getLanguage(), "de");
  EXPECT_STREQ(L10n::locale().getCountry(), "DE");
  EXPECT_TRUE(L10n::offersSiriPhrases());
}

TEST_F(L10nTest, NoChoiceAndNoMatchingSystemLanguageIsGerman) {
  // French has no table and no other system language is given, so the answer is German.
  env_.set("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(L10n::language(), "de");
  // LANGUAGE is a list in order of preference: "fr" is passed over and "en" matches.
  env_.set("LANGUAGE", "fr:en");
  EXPECT_EQ(L10n::language(), "en");
}

TEST_F(L10nTest, SiriPhrases) {
  EXPECT_TRUE(L10n::offersSiriPhrases("DE"));
  EXPECT_TRUE(L10n::offersSiriPhrases("de-AT"));
  EXPECT_FALSE(L10n::offersSiriPhrases("en"));
  EXPECT_FALSE(L10n::offersSiriPhrases(""));
}

TEST_F(L10nTest, MissingKeysComeBackAsTheKey) {
  EXPECT_EQ(L10n::string("no.such.key"), "no.such.key");
  // The missing key itself serves as the template, so its %d is still filled.
  EXPECT_EQ(L10n::format("no.such.key %d", {std::int64_t{3}}), "no.such.key 3");
}

TEST_F(L10nTest, ProductNamePlaceholder) {
  EXPECT_EQ(L10n::fill("x", {}, icu::Locale("de")), "x");
  // The placeholder is replaced in looked-up text, before arguments go in.
  EXPECT_EQ(L10n::string("@APP@ und @APP@"), "Murvel und Murvel");
  {
    // The name is replaced only while this scope lives.
    AppConfig::NameOverride scope("Funk");
    EXPECT_EQ(L10n::string("@APP@!"), "Funk!");
  }
  EXPECT_EQ(L10n::format("%@ @APP@", {std::string("@APP@")}), "@APP@ Murvel");
}

TEST_F(L10nTest, QuotedAndProviderNames) {
  EXPECT_EQ(L10n::quoted("Hallo"), "„Hallo“");
  L10n::TaskLanguage scope("en");
  EXPECT_EQ(L10n::quoted("Hi"), "“Hi”");
  EXPECT_EQ(SpeechPackSource::huggingFace().providerName(), "Hugging Face");
  // A missing key comes back as the key, so a differing result proves that the entry exists.
  EXPECT_NE(SpeechPackSource::appleHosted().providerName(), "pack.provider.apple");
}

TEST_F(L10nTest, TaskLanguageFollowsQueuedWork) {
  SerialExecutor executor;
  std::future<std::string> seen;
  {
    L10n::TaskLanguage scope("en");
    // The language is taken over when the work is submitted, not when it runs: get() is called
    // after the scope has ended and still sees English. The second submission, made outside the
    // scope, gets German, so nothing sticks to the worker.
    seen = executor.submit([] { return L10n::string("day.yesterday"); });
  }
  EXPECT_EQ(seen.get(), "Yesterday");
  EXPECT_EQ(executor.submit([] { return L10n::string("day.yesterday"); }).get(), "Gestern");
}

// The checked formatter: a placeholder whose argument is missing or of the other kind
// stays as written; nothing reads past the arguments.
TEST(L10nFillTest, Table) {
  using A = std::vector<FormatArg>;
  struct Case {
    const char* templ;
    A args;
    const char* expected;
  };
  // Further rules in the rows: %2$@ picks its argument by position, %s works like %@, a width
  // counts the sign (-7 with %03d gives "-07"), and a large number gets no grouping dots even in
  // the German locale. Conversions the formatter doesn't know stay in the text.
  const Case cases[] = {
      {"%d:%02d", {std::int64_t{62}, std::int64_t{5}}, "62:05"},
      {"%@ und %@", {std::string("a"), std::string("b")}, "a und b"},
      {"%2$@ %1$@", {std::string("a"), std::string("b")}, "b a"},
      {"%ld / %lld", {std::int64_t{-3}, std::int64_t{4}}, "-3 / 4"},
      {"100 %%", {}, "100 %"},
      {"%d Sekunden", {}, "%d Sekunden"},
      {"%d Sekunden", {std::string("x")}, "%d Sekunden"},
      {"%@ fehlt", {std::int64_t{1}}, "%@ fehlt"},
      {"%3$@", {std::string("a")}, "%3$@"},
      {"%f %n %x", {std::int64_t{1}}, "%f %n %x"},
      {"Ende %", {}, "Ende %"},
      {"%s", {std::string("c")}, "c"},
      {"%03d", {std::int64_t{-7}}, "-07"},
      {"%d", {std::int64_t{1234567}}, "1234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(L10n::fill(c.templ, c.args, icu::Locale("de")), c.expected) << c.templ;
}

// Placeholders of a template, in order: "d", "@", ...
std::vector<std::string> placeholders(const std::string& templ) {
  std::vector<std::string> out;
  // Group 1 is the conversion letter; position, width and length prefix are matched but dropped.
  // "%%" has to match too, or its second percent sign could begin a false placeholder; it is
  // filtered out below. Letters taking the same kind of argument are unified, so "%2$@ %lld %%"
  // gives "@", "d".
  std::regex re("%(?:[0-9]+\\$)?[-0-9]*(?:l|ll|q|z|h)*([@sdiu%])");
  for (auto it = std::sregex_iterator(templ.begin(), templ.end(), re); it != std::sregex_iterator(); ++it)
    if ((*it)[1] != "%") out.push_back((*it)[1] == "s" ? "@" : (*it)[1] == "i" || (*it)[1] == "u" ? "d" : (*it)[1].str());
  return out;
}

TEST(L10nTablesTest, BothLanguagesHaveTheSameKeysAndPlaceholders) {
  const auto* de = L10n::table("de");
  const auto* en = L10n::table("en");
  ASSERT_TRUE(de);
  ASSERT_TRUE(en);
  for (const auto& [key, text] : *de) {
    auto it = en->find(key);
    // Has to be an ASSERT, because the next line dereferences the iterator. The comparison follows
    // the order in the text, so a translation that swaps placeholders of different kinds fails
    // even with position numbers.
    ASSERT_NE(it, en->end()) << key << " missing in en";
    EXPECT_EQ(placeholders(text), placeholders(it->second)) << key;
  }
  // The loop above finds keys missing in English; this one finds those missing in German.
  for (const auto& [key, text] : *en) EXPECT_TRUE(de->count(key)) << key << " missing in de";
}

TEST(L10nTablesTest, TemplatesCarryTheirArguments) {
  // Two tables can agree with each other and still both be wrong, so these templates are held
  // against a fixed list of argument kinds.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"quote.format", {"@"}},
      {"recording.limitWarning", {"d"}},
      {"recording.paused.a11y", {"d"}},
      {"recording.paused.a11y.minutes", {"d"}},
      {"recording.paused.a11y.minutesSeconds", {"d", "d"}},
      {"pack.provider.apple", {}},
      {"day.today", {}},
  };
  for (const char* lang : {"de", "en"})
    for (const auto& [key, kinds] : expected) EXPECT_EQ(placeholders(L10n::table(lang)->at(key)), kinds) << lang << key;
}

// Every key the kit's code looks up (L10n::string, L10n::format or marked with
// L10n::key) is in both tables.
TEST(L10nTablesTest, EveryKeyUsedInCodeExists) {
  // A literal key ends at the closing quote; a key built from a prefix ("profile." + id)
  // is checked by its own test.
  std::regex use("L10n::(?:string|format|key)\\(\\s*\"([^\"]+)\"\\s*[,)]");
  std::set<std::string> keys;
  // Reads the source tree at run time, so MURVEL_SOURCE_DIR must still point to it when the test
  // runs.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(MURVEL_SOURCE_DIR) / "src/kit")) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), use); it != std::sregex_iterator(); ++it)
      keys.insert((*it)[1]);
  }
  // If the pattern stopped matching, the set would be empty and the loop below would pass without
  // checking anything.
  EXPECT_TRUE(keys.count("quote.format") && keys.count("day.today"));  // the scan works
  for (const char* lang : {"de", "en"})
    for (const std::string& key : keys) EXPECT_TRUE(L10n::table(lang)->count(key)) << key << " missing in " << lang;
}

}  // namespace
}  // namespace quorvin
