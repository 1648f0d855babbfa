// libFuzzer harness of the file decoder: each input is written to an in-memory file and
// decoded by its path, as a file the user drops. A crash, a leak, an allocation past
// libFuzzer's -rss_limit_mb or a run past its -timeout is a finding; a decode error is
// the expected end of most inputs.
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//     -DMURVEL_BUILD_FUZZ=ON -DMURVEL_BUILD_TESTS=OFF -DMURVEL_BUILD_BENCH=OFF
//   ninja -C build-fuzz murvel_media_decoder_fuzz
//   build-fuzz/bin/murvel_media_decoder_fuzz -max_total_time=300 -timeout=30 -rss_limit_mb=1024 \
//     corpus/ tests/data/media/hostile/
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/media/media_decoder.h"

namespace {

int memoryFile() {
  static const int fd = [] {
    const int made = memfd_create("murvel-fuzz-input", MFD_CLOEXEC);
    if (made < 0) std::abort();
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memoryFile();
  if (ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<size_t>(wrote);
  }
  try {
    murvel::FfmpegMediaDecoder().decodeTo16kMonoFloat("/proc/self/fd/" + std::to_string(fd));
  } catch (const murvel::MediaDecodeError&) {
  }
  return 0;
}
