#include "runtime/asr/chunking.h"

#include <algorithm>

namespace murvel::asr {

std::vector<Chunk> planChunks(int melFrames, ChunkSettings s) {
  std::vector<Chunk> chunks;
  if (melFrames <= 0) return chunks;
  const int total = (melFrames + 7) / 8;
  s.maxSingleFrames = std::max(1, s.maxSingleFrames);
  s.coreFrames = std::max(1, s.coreFrames);
  s.contextFrames = std::max(0, s.contextFrames);
  if (total <= s.maxSingleFrames) {
    chunks.push_back({0, melFrames, 0, total});
    return chunks;
  }
  for (int core = 0; core < total; core += s.coreFrames) {
    const int coreEnd = std::min(total, core + s.coreFrames);
    const int windowBegin = std::max(0, core - s.contextFrames);
    const int windowEnd = std::min(total, coreEnd + s.contextFrames);
    Chunk c;
    c.melBegin = 8 * windowBegin;
    c.melCount = std::min(melFrames, 8 * windowEnd) - c.melBegin;
    c.keepBegin = core - windowBegin;
    c.keepCount = coreEnd - core;
    chunks.push_back(c);
  }
  return chunks;
}

}  // namespace murvel::asr
