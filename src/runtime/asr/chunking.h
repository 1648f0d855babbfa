// How long audio is split for the encoder.
//
// The rule: audio of at most `maxSingleFrames` encoder frames (40 s by default) is encoded
// in one graph, exactly as a whole. Longer audio is cut into windows whose cores are
// `coreFrames` encoder frames (30 s) long and tile the audio without gap or overlap; each
// window also sees `contextFrames` (4 s) of audio on either side, which is encoded but
// thrown away, so no frame sits at a window edge. Every window starts on a multiple of
// 8 feature frames, so its encoder frames line up with those of the whole. The outputs of
// the cores are joined and decoded in one pass with one decoder state. Attention then costs
// at most (core + 2 context)^2 per window: time and memory grow linearly with the length.
#pragma once

#include <vector>

namespace murvel::asr {

struct ChunkSettings {
  int maxSingleFrames = 500;  // 40 s
  int coreFrames = 375;       // 30 s
  int contextFrames = 50;     // 4 s
};

struct Chunk {
  int melBegin = 0;    // first feature frame the window encodes
  int melCount = 0;    // feature frames it encodes
  int keepBegin = 0;   // first of its encoder frames that belongs to the core
  int keepCount = 0;   // encoder frames of the core
};

// Windows for `melFrames` feature frames; their cores cover encoder frames 0 .. ceil(melFrames/8)-1
// in order. Settings below 1 frame are raised to 1.
std::vector<Chunk> planChunks(int melFrames, ChunkSettings settings = {});

}  // namespace murvel::asr
