#include "core/workspace/audio_archive.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/atomic_file.h"
#include "base/wav.h"
#include "base/xdg.h"

namespace murvel {

namespace fs = std::filesystem;

namespace {

void putU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

std::int16_t toPCM16(float x) {
  if (!(x < 1.0f)) return 32767;  // also NaN
  if (x < -1.0f) x = -1.0f;
  return static_cast<std::int16_t>(std::lround(x * 32767.0f));
}

std::optional<TimePoint> toTimePoint(const struct statx_timestamp& t) {
  if (t.tv_sec == 0 && t.tv_nsec == 0) return std::nullopt;
  // Outside the clock's 64-bit nanosecond span (about 1677 to 2262) the conversion would
  // overflow: such a date counts as unknown.
  constexpr auto limit = std::chrono::floor<std::chrono::seconds>(TimePoint::max().time_since_epoch()).count() - 1;
  if (t.tv_sec > limit || t.tv_sec < -limit) return std::nullopt;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(t.tv_sec) +
                                                                    std::chrono::nanoseconds(t.tv_nsec)));
}

// The date purge judges a file by: modification, else creation; nullopt when unknown.
std::optional<TimePoint> fileDate(const fs::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &st) != 0) return std::nullopt;
  if (st.stx_mask & STATX_MTIME)
    if (auto t = toTimePoint(st.stx_mtime)) return t;
  if (st.stx_mask & STATX_BTIME)
    if (auto t = toTimePoint(st.stx_btime)) return t;
  return std::nullopt;
}

}  // namespace

AudioArchiveStore::AudioArchiveStore(std::optional<fs::path> directoryURL)
    : directory_(directoryURL ? std::move(*directoryURL) : defaultDirectory()) {}

fs::path AudioArchiveStore::defaultDirectory() { return xdg::dataHome() / "Murvel" / "AudioArchive"; }

bool AudioArchiveStore::isArchiveFileName(std::string_view name) {
  constexpr std::string_view extension = ".wav";
  if (name.size() != 36 + extension.size() || name.substr(36) != extension) return false;
  std::string_view stem = name.substr(0, 36);
  auto id = Uuid::parse(stem);
  return id && id->str() == stem;
}

std::string AudioArchiveStore::encodeWAV16kMono(std::span<const float> samples) {
  const auto dataBytes = static_cast<std::uint32_t>(2 * samples.size());
  std::string out = pcm16MonoWavHeader(dataBytes, sampleRate);
  out.reserve(headerBytes + dataBytes);
  for (float x : samples) putU16(out, static_cast<std::uint16_t>(toPCM16(x)));
  return out;
}

std::vector<float> AudioArchiveStore::decodeWAV16kMono(std::string_view bytes) {
  if (bytes.size() < headerBytes)
    throw AudioArchiveError(AudioArchiveError::fileReadCorruptFile,
                            "Die Datei konnte nicht geöffnet werden, da sie nicht das richtige Format hat.");
  size_t count = (bytes.size() - headerBytes) / 2;
  std::vector<float> samples(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + headerBytes;
  for (size_t i = 0; i < count; ++i) {
    auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    samples[i] = static_cast<float>(v) / 32767.0f;
  }
  return samples;
}

std::string AudioArchiveStore::savePCM16kMono(std::span<const float> samples, const Uuid& id) const {
  if (samples.empty())
    throw AudioArchiveError(AudioArchiveError::fileWriteUnknown, "Die Datei konnte nicht gesichert werden.");
  if (samples.size() > maxSamples)
    throw AudioArchiveError(AudioArchiveError::fileWriteUnknown,
                            "Die Aufnahme ist zu lang für eine WAV-Datei und wurde nicht gesichert.");
  xdg::refuseLinkedFolder(directory_);
  xdg::ensureFolder(directory_);
  std::string name = id.str() + ".wav";
  writeFileAtomically(directory_ / name, encodeWAV16kMono(samples), 0600);
  return name;
}

std::vector<float> AudioArchiveStore::loadPCM16kMono(std::string_view fileName) const {
  if (!isArchiveFileName(fileName))
    throw AudioArchiveError(AudioArchiveError::fileReadInvalidFileName, "Der Dateiname ist ungültig.");
  xdg::refuseLinkedFolder(directory_);
  fs::path path = directory_ / std::string(fileName);
  auto bytes = readFile(path, headerBytes + 2 * maxSamples + 1, false);  // a linked file: ELOOP
  if (!bytes) throw FileError("cannot read " + path.string() + ": " + std::strerror(ENOENT), ENOENT);
  return decodeWAV16kMono(*bytes);
}

void AudioArchiveStore::delete_(const std::optional<std::string>& fileName) const noexcept {
  if (!fileName || !isArchiveFileName(*fileName) || xdg::isLink(directory_)) return;
  std::error_code ec;
  if (fs::symlink_status(directory_ / *fileName, ec).type() != fs::file_type::regular) return;
  fs::remove(directory_ / *fileName, ec);
}

void AudioArchiveStore::purgeAll() const noexcept {
  if (xdg::isLink(directory_)) return;
  std::error_code ec;
  fs::remove_all(directory_, ec);
}

std::int64_t AudioArchiveStore::purgeExpired(AudioRetentionPolicy policy, TimePoint now,
                                             const std::set<std::string>& keep) const noexcept {
  auto days = retentionDays(policy);
  if (!days && keep.empty()) {
    purgeAll();
    return 0;
  }
  if (xdg::isLink(directory_)) return 0;
  const TimePoint cutoff = days ? now - std::chrono::seconds(std::int64_t{*days} * 86400) : TimePoint::max();
  std::int64_t count = 0;
  std::error_code ec;
  fs::directory_iterator it(directory_, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::string extension = path.extension().string();
    if (extension.size() != 4 || strcasecmp(extension.c_str(), ".wav") != 0) continue;
    std::error_code typeError;
    if (it->symlink_status(typeError).type() != fs::file_type::regular) continue;  // links stay
    if (keep.count(name)) continue;
    TimePoint date = fileDate(path).value_or(now);
    if (date < cutoff) {
      std::error_code removeError;
      fs::remove(path, removeError);
      ++count;
    }
  }
  return count;
}

}  // namespace murvel
