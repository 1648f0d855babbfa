#define MURVEL_DEFINE_NO_REPLACE_RENAME
#include "fakes/no_replace_rename.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/set_aside.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

class SetAsideTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("set-aside-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (GetParam()) unsupported_.emplace();
  }
  void TearDown() override {
    unsupported_.reset();
    fs::remove_all(dir_);
  }
  fs::path put(const std::string& name, const std::string& content) const {
    writeFileAtomically(dir_ / name, content);
    return dir_ / name;
  }
  fs::path aside(int n) const { return dir_ / ("file.unreadable-" + std::to_string(n)); }
  fs::path dir_;
  std::optional<testing::NoReplaceRenameUnsupported> unsupported_;
};

// The same outcomes with a no-replace rename and, where the file system lacks it, with
// the hard-link fallback.
TEST_P(SetAsideTest, MovesToTheFirstFreeNameAndNeverReplaces) {
  fs::path file = put("file", "bad");
  put("file.unreadable-0", "older copy");
  SetAsideOutcome moved = setAside(file, [&](int n) { return aside(n); }, 3);
  EXPECT_EQ(moved.kind, SetAsideOutcome::Kind::moved);
  EXPECT_EQ(moved.target, aside(1));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(readFile(aside(0)), "older copy");
  EXPECT_EQ(readFile(aside(1)), "bad");

  EXPECT_EQ(setAside(file, [&](int n) { return aside(n); }, 3).kind, SetAsideOutcome::Kind::gone);

  put("file", "again");
  SetAsideOutcome full = setAside(file, [&](int n) { return aside(n); }, 2);
  EXPECT_EQ(full.kind, SetAsideOutcome::Kind::failed);
  EXPECT_EQ(full.error, EEXIST);
  EXPECT_EQ(readFile(file), "again");
  EXPECT_EQ(readFile(aside(1)), "bad");

  EXPECT_EQ(moveNoReplace(file, aside(0)), EEXIST);
  EXPECT_EQ(moveNoReplace(file, dir_ / "absent" / "x"), ENOENT);
  EXPECT_EQ(readFile(file), "again");
  EXPECT_EQ(moveNoReplace(file, dir_ / "moved"), 0);
  EXPECT_EQ(readFile(dir_ / "moved"), "again");
  EXPECT_FALSE(fs::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Rename, SetAsideTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithoutNoReplace" : "WithNoReplace"; });

}  // namespace
}  // namespace murvel
