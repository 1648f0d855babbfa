#include <cerrno>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/atomic_file.h"
#include "engine_fixture.h"
#include "kit/core/foundation/diagnostics.h"

namespace quorvin::testing {
namespace {

template <class F>
std::exception_ptr caught(F&& f) {
  try {
    f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

using Outcome = ParakeetModelStore::MoveOutcome;

void writeModel(const fs::path& root) {
  fs::create_directories(root / "parakeet-tdt-0.6b-v3");
  std::ofstream(root / "parakeet-tdt-0.6b-v3" / "model.bin") << "weights";
}

bool hasModel(const fs::path& root) { return fs::exists(root / "parakeet-tdt-0.6b-v3" / "model.bin"); }

class ModelStoreTest : public EngineTest {
protected:
  fs::path group() { return data_ / "group" / "Models"; }
  fs::path legacy() { return data_ / "Murvel" / "Models"; }
  ParakeetModelStore store(bool withGroup = true) {
    return ParakeetModelStore(withGroup ? std::optional<fs::path>(group()) : std::nullopt, legacy(), hasModel);
  }
};

TEST_F(ModelStoreTest, ActiveRootFollowsWhereTheCompleteModelIs) {
  EXPECT_EQ(store(false).activeRoot(), legacy());
  EXPECT_EQ(store().activeRoot(), group());
  writeModel(legacy());
  EXPECT_EQ(store().activeRoot(), legacy());
  writeModel(group());
  EXPECT_EQ(store().activeRoot(), group());
}

TEST_F(ModelStoreTest, MoveOutcomesAtTheFreeSpaceGate) {
  EXPECT_EQ(store(false).moveToGroupIfNeeded(5000), Outcome::notNeeded());
  EXPECT_EQ(store().moveToGroupIfNeeded(5000), Outcome::notNeeded());  // nothing to move
  writeModel(legacy());
  fs::create_directories(group() / ".umzug-parakeet");
  EXPECT_EQ(store().moveToGroupIfNeeded(459), Outcome::postponed(459));
  EXPECT_FALSE(fs::exists(group() / ".umzug-parakeet"));  // a leftover always goes
  EXPECT_EQ(store().moveToGroupIfNeeded(460), Outcome::moved());
  EXPECT_TRUE(hasModel(group()));
  EXPECT_FALSE(fs::exists(legacy() / "parakeet-tdt-0.6b-v3"));
  EXPECT_TRUE(fs::exists(legacy()));  // the root itself stays
  writeModel(legacy());
  EXPECT_EQ(store().moveToGroupIfNeeded(5000), Outcome::notNeeded());  // both complete: legacy removed
  EXPECT_FALSE(hasModel(legacy()));
}

TEST_F(ModelStoreTest, AFailedCopyLeavesNoStagingAndNoTarget) {
  // The test claims the legacy model is complete, but its folder cannot be copied.
  ParakeetModelStore s(group(), legacy(), [&](const fs::path& r) { return r == legacy(); });
  EXPECT_THROW(s.moveToGroupIfNeeded(5000), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(group() / ".umzug-parakeet"));
  EXPECT_FALSE(fs::exists(group() / "parakeet-tdt-0.6b-v3"));
}

// A link in the legacy model could lead to any of the user's files: the move refuses it
// instead of copying what it names into the group folder, and the legacy model stays.
TEST_F(ModelStoreTest, LinksInTheLegacyModelAreNeverCopiedThrough) {
  const fs::path outside = data_ / "outside";
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "private.txt") << "not a model";
  std::ofstream(outside / "folder" / "private.txt") << "not a model";
  const struct {
    const char* name;
    fs::path target;
    bool folder;
  } cases[] = {{"linked file", outside / "private.txt", false}, {"linked folder", outside / "folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(legacy());
    fs::remove_all(group());
    writeModel(legacy());
    const fs::path link = legacy() / "parakeet-tdt-0.6b-v3" / "extra";
    if (c.folder) fs::create_directory_symlink(c.target, link);
    else fs::create_symlink(c.target, link);
    try {
      store().moveToGroupIfNeeded(5000);
      ADD_FAILURE() << "the move went through";
    } catch (const murvel::FileError& e) {
      EXPECT_EQ(e.error(), ELOOP);
      EXPECT_NE(std::string(e.what()).find("Verknüpfung"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(group() / "parakeet-tdt-0.6b-v3"));
    EXPECT_FALSE(fs::exists(group() / ".umzug-parakeet"));
    EXPECT_TRUE(hasModel(legacy()));
  }
  // The folder of the model itself as a link is refused the same way.
  fs::remove_all(legacy());
  fs::create_directories(legacy());
  writeModel(outside);
  fs::create_directory_symlink(outside / "parakeet-tdt-0.6b-v3", legacy() / "parakeet-tdt-0.6b-v3");
  EXPECT_THROW(store().moveToGroupIfNeeded(5000), murvel::FileError);
  EXPECT_FALSE(fs::exists(group() / "parakeet-tdt-0.6b-v3"));
}

TEST_F(ModelStoreTest, InstallFromPackNeedsACompleteCopy) {
  fs::path pack = data_ / "pack" / "parakeet-tdt-0.6b-v3";
  fs::create_directories(pack);
  writeModel(group());  // an earlier model stays untouched by a failed copy
  EXPECT_THROW(store().installFromAssetPack(pack, group()), ParakeetModelStore::InstallIncomplete);
  EXPECT_FALSE(fs::exists(group() / ".kopie-asset-pack"));
  EXPECT_TRUE(hasModel(group()));
  std::ofstream(pack / "model.bin") << "new weights";
  store().installFromAssetPack(pack, legacy());
  EXPECT_TRUE(hasModel(legacy()));
  EXPECT_FALSE(fs::exists(legacy() / ".kopie-asset-pack"));
}

TEST_F(ModelStoreTest, MarkerReadingTable) {
  struct Case { const char* bytes; std::optional<AssetPackMarker> want; } cases[] = {
      {"freigeben", AssetPackMarker::release},  {"freigeben\n", AssetPackMarker::release},
      {"FREIGEBEN", AssetPackMarker::running},  {"laeuft", AssetPackMarker::running},
      {"", AssetPackMarker::running},           {"\xff\xfe", AssetPackMarker::running},
  };
  fs::create_directories(root_);
  EXPECT_EQ(asset_pack_marker::read(root_), std::nullopt);
  for (const auto& c : cases) {
    std::ofstream(root_ / ".asset-pack-angefordert") << c.bytes;
    EXPECT_EQ(asset_pack_marker::read(root_), c.want) << c.bytes;
  }
  asset_pack_marker::write(AssetPackMarker::release, root_ / "new");
  EXPECT_EQ(asset_pack_marker::read(root_ / "new"), AssetPackMarker::release);
}

// A category whose name is the domain under test.
class NamedCategory : public std::error_category {
public:
  explicit NamedCategory(const char* name) : name_(name) {}
  const char* name() const noexcept override { return name_; }
  std::string message(int) const override { return "x"; }

private:
  const char* name_;
};

struct AnErrorTypeNamedWithThirtyChrs : std::runtime_error {  // 30 characters
  AnErrorTypeNamedWithThirtyChrs() : std::runtime_error("x") {}
};

TEST(SpeechPackFailureCodes, StepDomainAndCode) {
  static const NamedCategory dotted("org.example.PackDomain"), trailing("org.example.PackDomain.."),
      dotsOnly(".."), long30("ADomainOfThirtyCharactersXYZ12"), long24("ADomainOfTwentyFourChars");
  auto err = [](int code, const std::error_category& c) {
    return std::make_exception_ptr(std::system_error(std::error_code(code, c)));
  };
  const struct {
    std::exception_ptr error;
    const char* want;
  } cases[] = {
      {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory))),
       "A1-generic-2"},
      {err(4, dotted), "A1-PackDomain-4"},
      {err(4, trailing), "A1-PackDomain-4"},
      {err(1, dotsOnly), "A1-..-1"},
      {err(7, long30), "A1-ADomainOfThirtyCharacter-7"},
      {err(7, long24), "A1-ADomainOfTwentyFourChars-7"},
      // Errors without a domain take their type's own name, whatever their namespace.
      {std::make_exception_ptr(AssetPackNotFound("parakeet-v3")), "A1-AssetPackNotFound-0"},
      {std::make_exception_ptr(std::runtime_error("x")), "A1-runtime_error-0"},
      {std::make_exception_ptr(AnErrorTypeNamedWithThirtyChrs()), "A1-AnErrorTypeNamedWithThir-0"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeechPackFailureCode::make("A1", c.error), c.want);
}

// A delivery that serves a prepared pack folder, or fails as told.
class FakeDelivery : public SpeechPackDelivery {
public:
  std::vector<SpeechPackDeliveryUpdate> updates;
  std::exception_ptr failWith;
  fs::path folder;
  int removals = 0;
  void ensureLocal(const std::function<void(SpeechPackDeliveryUpdate)>& update) override {
    for (auto u : updates) update(u);
    if (failWith) std::rethrow_exception(failWith);
  }
  fs::path modelFolder() override { return folder; }
  void remove() override { ++removals; }
};

TEST_F(EngineTest, AssetPackProgressIsScaledAndNeverFalls) {
  auto delivery = std::make_shared<FakeDelivery>();
  delivery->updates = {SpeechPackDeliveryUpdate::progress(0.2), SpeechPackDeliveryUpdate::progress(0.1),
                       SpeechPackDeliveryUpdate::paused(), SpeechPackDeliveryUpdate::progress(1.3)};
  auto engine = makeEngine(true, SpeechPackSource::appleHosted(), delivery);
  std::vector<SpeechPackHint> hints;
  engine->observeHint([&](SpeechPackHint h) { hints.push_back(h); });
  engine->prepare(true);
  EXPECT_EQ(takeSeen(), (std::vector<std::string>{"loading(0.00)", "loading(0.19)", "loading(0.95)",
                                                  "loading(0.97)", "loading(0.98)", "ready"}));
  EXPECT_EQ(hints, (std::vector<SpeechPackHint>{SpeechPackHint::none, SpeechPackHint::paused, SpeechPackHint::none}));
  EXPECT_EQ(delivery->removals, 1);
  EXPECT_EQ(asset_pack_marker::read(root_), std::nullopt);
}

TEST_F(EngineTest, AssetPackFailuresByStep) {
  auto delivery = std::make_shared<FakeDelivery>();
  // A network failure keeps the request standing.
  delivery->failWith = std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::connection_reset)));
  auto engine = makeEngine(true, SpeechPackSource::appleHosted(), delivery);
  auto error = caught([&] { engine->prepare(true); });
  EXPECT_EQ(asset_pack_marker::read(root_), AssetPackMarker::running);
  EXPECT_TRUE(ParakeetEngine::hasPartialDownload(root_, SpeechPackSource::appleHosted(), false));
  EXPECT_EQ(engine->hint(), SpeechPackHint::none);

  // Any other failure ends it and says so in the hint.
  delivery->failWith = std::make_exception_ptr(AssetPackNotFound("parakeet-v3"));
  caught([&] { engine->prepare(true); });
  EXPECT_EQ(asset_pack_marker::read(root_), std::nullopt);
  EXPECT_EQ(engine->hint(), SpeechPackHint::unavailable);
  EXPECT_EQ(SpeechPackFailureCode::last(), "A1-AssetPackNotFound-0");

  // A copy that fails releases the pack.
  delivery->failWith = nullptr;
  installFails = true;
  caught([&] { engine->prepare(true); });
  EXPECT_EQ(SpeechPackFailureCode::last()->substr(0, 3), "A2-");
  EXPECT_EQ(delivery->removals, 1);
  EXPECT_EQ(asset_pack_marker::read(root_), std::nullopt);
  EXPECT_EQ(engine->status(), SpeechPackStatus::failed(0.0));
  (void)error;
}

TEST_F(EngineTest, LinuxAssetPackComesFromASystemFolder) {
  fs::path packs = data_ / "asset-packs";
  AppleAssetPackDelivery delivery(AppleAssetPack::parakeet(), packs);
  EXPECT_THROW(delivery.ensureLocal(nullptr), AssetPackNotFound);
  fs::create_directories(packs / "parakeet-v3" / "parakeet-tdt-0.6b-v3");
  std::vector<SpeechPackDeliveryUpdate> seenUpdates;
  delivery.ensureLocal([&](SpeechPackDeliveryUpdate u) { seenUpdates.push_back(u); });
  EXPECT_EQ(seenUpdates, std::vector<SpeechPackDeliveryUpdate>{SpeechPackDeliveryUpdate::progress(1.0)});
  EXPECT_EQ(delivery.modelFolder(), packs / "parakeet-v3" / "parakeet-tdt-0.6b-v3");
  AppleAssetPackDelivery hostile(AppleAssetPack{"../etc", "x"}, packs);
  EXPECT_THROW(hostile.ensureLocal(nullptr), AssetPackNotFound);
}

TEST_F(EngineTest, MigrationsRunOneAfterAnotherAndNoteTheirOutcome) {
  auto engine = makeEngine();
  ParakeetModelStore s(data_ / "group" / "Models", data_ / "Murvel" / "Models",
                       [](const fs::path& r) { return fs::exists(r / "parakeet-tdt-0.6b-v3" / "ok"); });
  fs::create_directories(data_ / "Murvel" / "Models" / "parakeet-tdt-0.6b-v3");
  std::ofstream(data_ / "Murvel" / "Models" / "parakeet-tdt-0.6b-v3" / "ok") << "1";
  EXPECT_EQ(engine->migrateToGroupIfNeeded(s, 300), Outcome::postponed(300));
  EXPECT_EQ(Diagnostics::recentEvents(1).back().substr(9), "Parakeet-Umzug: verschoben, 300 MB frei");
  std::optional<Outcome> a, b;
  std::thread t1([&] { a = engine->migrateToGroupIfNeeded(s, 5000); });
  std::thread t2([&] { b = engine->migrateToGroupIfNeeded(s, 5000); });
  t1.join();
  t2.join();
  EXPECT_TRUE((a == Outcome::moved() && b == Outcome::notNeeded()) ||
              (b == Outcome::moved() && a == Outcome::notNeeded()));
  auto failed = engine->migrate([]() -> std::optional<Outcome> { throw std::runtime_error("x"); });
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace quorvin::testing
