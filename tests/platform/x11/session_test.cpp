#include "platform/x11/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace murvel::x11 {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Session, WaylandAndMissingDisplaysAreReportedWithAReason) {
  {
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    ScopedEnv display("DISPLAY", ":0");
    EXPECT_EQ(detectSession(), SessionKind::wayland);
    const auto why = unavailableReason();
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("Wayland"), std::string::npos);
  }
  {
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(detectSession(), SessionKind::wayland);
  }
  {
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv type("XDG_SESSION_TYPE", "x11");
    ScopedEnv display("DISPLAY", nullptr);
    EXPECT_EQ(detectSession(), SessionKind::none);
    EXPECT_TRUE(unavailableReason().has_value());
  }
  {
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv type("XDG_SESSION_TYPE", nullptr);
    ScopedEnv display("DISPLAY", ":987");  // no server there
    EXPECT_EQ(detectSession(), SessionKind::x11);
    EXPECT_TRUE(unavailableReason().has_value());
  }
}

}  // namespace
}  // namespace murvel::x11
