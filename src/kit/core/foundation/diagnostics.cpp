#include "kit/core/foundation/diagnostics.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <typeinfo>

#include "base/xdg.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/system_log.h"

namespace quorvin {

namespace {

struct Ring {
  std::mutex lock;
  std::deque<std::string> lines;
};

Ring& ring() {
  static Ring r;
  return r;
}

const SystemLog& log() {
  static const SystemLog l(AppConfig::logSubsystem(), "diagnostics");
  return l;
}

struct Locations {
  bool fileSet = false;
  std::filesystem::path file;
  bool sharedSet = false;
  std::optional<std::filesystem::path> shared;
};

Locations& locations() {
  static Locations l;
  return l;
}

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

void Diagnostics::note(std::string_view message) {
  noteShared(message);
  std::string line = timeStamp() + " " + std::string(message);
  Ring& r = ring();
  std::lock_guard lock(r.lock);
  r.lines.push_back(std::move(line));
  while (r.lines.size() > ringCapacity) r.lines.pop_front();
}

void Diagnostics::noteShared(std::string_view message) { log().info(message); }

std::vector<std::string> Diagnostics::recentEvents(size_t limit) {
  Ring& r = ring();
  std::lock_guard lock(r.lock);
  size_t n = std::min(limit, r.lines.size());
  return {r.lines.end() - static_cast<std::ptrdiff_t>(n), r.lines.end()};
}

std::string Diagnostics::errorType(const std::exception& error) { return demangle(typeid(error).name()); }

std::string Diagnostics::errorType(const std::exception_ptr& error) {
  if (!error) return "unknown";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorType(e);
  } catch (...) {
    if (const std::type_info* t = abi::__cxa_current_exception_type()) return demangle(t->name());
  }
  return "unknown";
}

std::mutex& Diagnostics::urlLock() {
  static std::mutex m;
  return m;
}

std::filesystem::path Diagnostics::fileURLLocked(const std::unique_lock<std::mutex>&) {
  Locations& l = locations();
  return l.fileSet ? l.file : murvel::xdg::cacheHome() / "diagnostics.log";
}

std::optional<std::filesystem::path> Diagnostics::sharedLogURLLocked(const std::unique_lock<std::mutex>&) {
  Locations& l = locations();
  if (l.sharedSet) return l.shared;
  // Until the host replaces it, the default follows the container's availability.
  if (auto container = AppConfig::appGroupContainer()) return *container / "keyboard.log";
  return std::nullopt;
}

std::filesystem::path Diagnostics::fileURL() {
  std::unique_lock lock(urlLock());
  return fileURLLocked(lock);
}

void Diagnostics::setFileURL(std::filesystem::path url) {
  std::unique_lock lock(urlLock());
  locations().file = std::move(url);
  locations().fileSet = true;
}

std::optional<std::filesystem::path> Diagnostics::sharedLogURL() {
  std::unique_lock lock(urlLock());
  return sharedLogURLLocked(lock);
}

void Diagnostics::setSharedLogURL(std::optional<std::filesystem::path> url) {
  std::unique_lock lock(urlLock());
  locations().shared = std::move(url);
  locations().sharedSet = true;
}

std::string Diagnostics::timeStamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto sinceMidnight = duration_cast<seconds>(now - floor<days>(now)).count();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(sinceMidnight / 3600),
                static_cast<int>(sinceMidnight / 60 % 60), static_cast<int>(sinceMidnight % 60));
  return buffer;
}

}  // namespace quorvin
