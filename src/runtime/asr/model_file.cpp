/*
 * Turns a model file into a validated ModelFile whose tensor records point into a read-only
 * mapping. ModelFile::open drives everything: MappedFile maps the bytes, a Cursor walks them
 * strictly front to back, and validateHParams and weightTypeOf check the header before its numbers
 * size anything. From those numbers expectedTensors builds the table of names, shapes and types
 * the rest of the file must match. A broken rule ends in fail, which throws, so a caller gets a
 * complete ModelFile or none.
 */
#include "runtime/asr/model_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>

#include "runtime/asr/asr_error.h"

namespace murvel::asr {

namespace {

constexpr uint32_t kMagic = 0x67676d6c;  // "lmgg" on disk
// Caps a length taken from the file before a string of that size is built.
constexpr int32_t kMaxNameLength = 256;
constexpr int32_t kMaxPieceLength = 1024;
constexpr uint32_t kMaxDuration = 1000;

// The format cannot express a model bigger than v3: every size is bounded by its v3 value.
constexpr std::array<int32_t, 15> kV3Limits = {8192, 5000, 1024, 8, 24, 128, 0, 512, 8, 256, 9, 640, 2, 5, 10};
// Names, limits and the values array in validateHParams share one index, so a field added or moved
// in one must be moved in all three.
constexpr std::array<const char*, 15> kHParamNames = {
    "n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer",
    "n_mels", "ftype", "n_fft", "subsampling_factor", "n_subsampling_channels",
    "n_conv_kernel", "n_pred_dim", "n_pred_layers", "n_tdt_durations", "n_max_tokens"};

[[noreturn]] void fail(const std::string& what) { throw ModelFileError("Speech model file: " + what); }

// Sequential reader over the mapping; every read checks the remaining length.
class Cursor {
public:
  // The cursor borrows the bytes, so the mapping must outlive it.
  Cursor(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  bool atEnd() const { return pos_ == size_; }

  // Copies with memcpy instead of casting the pointer, because names and vocabulary pieces of odd
  // length leave later fields at unaligned positions.
  template <typename T>
  T read(const char* what) {
    if (remaining() < sizeof(T)) fail(std::string("truncated while reading ") + what);
    T value;
    std::memcpy(&value, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }
  // Compares with what is left instead of adding to the position, so a huge count cannot overflow
  // the sum.
  void need(std::size_t bytes, const std::string& what) {
    if (remaining() < bytes) fail("truncated while reading " + what);
  }
  std::vector<float> floats(std::size_t count, const char* what) {
    // Dividing the remaining length keeps count * sizeof(float) from overflowing before the check
    // has run.
    if (count > remaining() / sizeof(float)) fail(std::string("truncated while reading ") + what);
    std::vector<float> out(count);
    // An empty vector has no storage: memcpy must not see its null pointer.
    if (count > 0) std::memcpy(out.data(), data_ + pos_, count * sizeof(float));
    pos_ += count * sizeof(float);
    return out;
  }
  std::string bytes(std::size_t count, const char* what) {
    need(count, what);
    std::string out(reinterpret_cast<const char*>(data_ + pos_), count);
    pos_ += count;
    return out;
  }
  // Makes no check of its own: call need() with the same count first, or pos_ passes size_ and
  // remaining() wraps to a huge value.
  void skip(std::size_t count) { pos_ += count; }

private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Splits ftype into thousands (quantisation version) and the rest (weight type). For example 2007
// gives version 2 and kind 7, which is Q8_0.
ggml_type weightTypeOf(int32_t ftype) {
  const int32_t version = ftype / 1000;
  const int32_t kind = ftype % 1000;
  ggml_type type;
  switch (kind) {
    case 0: type = GGML_TYPE_F32; break;
    case 1: type = GGML_TYPE_F16; break;
    case 2: type = GGML_TYPE_Q4_0; break;
    case 7: type = GGML_TYPE_Q8_0; break;
    case 8: type = GGML_TYPE_Q5_0; break;
    default: fail("unsupported weight type (ftype " + std::to_string(ftype) + ")");
  }
  const bool quantised = type != GGML_TYPE_F32 && type != GGML_TYPE_F16;
  // Quantised blocks are only readable in the layout of the linked ggml, so their version must
  // match exactly. Plain floats have no such layout and may also carry version 0, so 1 is accepted
  // as F16.
  if (ftype < 0 || (quantised && version != GGML_QNT_VERSION) || (!quantised && version != 0 && version != GGML_QNT_VERSION))
    fail("unsupported quantisation version (ftype " + std::to_string(ftype) + ")");
  return type;
}

// Runs before any header value is used as a size, divisor or loop bound; the upper limits also
// keep the later shape products small enough for 64-bit arithmetic.
void validateHParams(const HParams& hp) {
  const std::array<int32_t, 15> values = {hp.nVocab, hp.nAudioCtx, hp.dModel, hp.nHeads, hp.nLayers, hp.nMels,
                                          hp.ftype, hp.nFft, hp.subsampling, hp.subsamplingChannels,
                                          hp.convKernel, hp.predDim, hp.predLayers, hp.nDurations,
                                          hp.maxSymbolsPerFrame};
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Index 6 is ftype, whose limit of 0 is only a filler that would reject each positive value.
    // weightTypeOf checks it instead.
    if (i == 6) continue;
    if (values[i] <= 0 || values[i] > kV3Limits[i])
      fail(std::string("hyper-parameter ") + kHParamNames[i] + " out of range: " + std::to_string(values[i]));
  }
  if (hp.subsampling != 8) fail("subsampling factor must be 8");
  // The position biases are stored as width per head by heads, so the division must be exact: 1024
  // / 8 gives 128.
  if (hp.dModel % hp.nHeads != 0) fail("model width is not a multiple of the head count");
  if (hp.dModel % 2 != 0) fail("model width must be even");
  if (hp.convKernel % 2 == 0) fail("conv kernel size must be odd");
  if (hp.nFft < 2) fail("FFT size too small");
}

}  // namespace

// An exception thrown here means the destructor does not run, so each failing path after open
// closes the descriptor itself before calling fail.
MappedFile::MappedFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail("not a regular file: " + path.string());
  }
  size_ = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file is caught here with a message that says so.
  if (size_ == 0) {
    ::close(fd);
    fail("empty file: " + path.string());
  }
  // The mapping stays valid after its descriptor is closed, so no descriptor is held while the
  // model is in use.
  void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) fail("cannot map " + path.string() + ": " + std::strerror(errno));
  data_ = static_cast<uint8_t*>(p);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

// Builds the table that open compares each record with. Dims are in ggml order, innermost first,
// so a linear weight reads {inputs, outputs}. Large matrices take wtype, while biases, norms and
// convolution kernels other than the pointwise ones in the layers stay F32.
std::map<std::string, TensorRecord> expectedTensors(const HParams& hp, ggml_type wtype) {
  std::map<std::string, TensorRecord> out;
  auto add = [&](const std::string& name, std::array<int64_t, 4> ne, ggml_type type) {
    TensorRecord r;
    r.type = type;
    r.ne = ne;
    out.emplace(name, r);
  };
  const ggml_type f32 = GGML_TYPE_F32;
  const int64_t d = hp.dModel, c = hp.subsamplingChannels, p = hp.predDim, v = hp.nVocab;
  // Three stride-2 stages shrink the mel axis as well: 128 bands become 64, 32, then 16. With 256
  // channels the flattened input of out.weight is 256 * 16 = 4096 values per frame.
  const int64_t freq = halved(halved(halved(hp.nMels)));
  const std::string pre = "encoder.pre_encode.";
  add(pre + "conv.0.weight", {3, 3, 1, c}, f32);
  add(pre + "conv.0.bias", {1, 1, c, 1}, f32);
  for (const char* i : {"2", "5"}) {
    add(pre + "conv." + i + ".weight", {3, 3, 1, c}, f32);
    add(pre + "conv." + i + ".bias", {1, 1, c, 1}, f32);
  }
  for (const char* i : {"3", "6"}) {
    add(pre + "conv." + i + ".weight", {1, 1, c, c}, f32);
    add(pre + "conv." + i + ".bias", {1, 1, c, 1}, f32);
  }
  add(pre + "out.weight", {c * freq, d, 1, 1}, wtype);
  add(pre + "out.bias", {d, 1, 1, 1}, f32);
  for (int i = 0; i < hp.nLayers; ++i) {
    const std::string l = "encoder.layers." + std::to_string(i) + ".";
    for (const char* norm : {"norm_feed_forward1", "norm_conv", "norm_self_att", "norm_feed_forward2", "norm_out"}) {
      add(l + norm + ".weight", {d, 1, 1, 1}, f32);
      add(l + norm + ".bias", {d, 1, 1, 1}, f32);
    }
    for (const char* ff : {"feed_forward1", "feed_forward2"}) {
      add(l + ff + ".linear1.weight", {d, 4 * d, 1, 1}, wtype);
      add(l + ff + ".linear2.weight", {4 * d, d, 1, 1}, wtype);
    }
    add(l + "conv.pointwise_conv1.weight", {d, 2 * d, 1, 1}, wtype);
    add(l + "conv.depthwise_conv.weight", {hp.convKernel, d, 1, 1}, f32);
    for (const char* bn : {"weight", "bias", "running_mean", "running_var"})
      add(l + "conv.batch_norm." + bn, {d, 1, 1, 1}, f32);
    // Listed as F32, but open also accepts I32 for this counter.
    add(l + "conv.batch_norm.num_batches_tracked", {1, 1, 1, 1}, f32);
    add(l + "conv.pointwise_conv2.weight", {d, d, 1, 1}, wtype);
    add(l + "self_attn.pos_bias_u", {d / hp.nHeads, hp.nHeads, 1, 1}, f32);
    add(l + "self_attn.pos_bias_v", {d / hp.nHeads, hp.nHeads, 1, 1}, f32);
    for (const char* lin : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
      add(l + "self_attn." + lin + ".weight", {d, d, 1, 1}, wtype);
  }
  const std::string dec = "decoder.prediction.";
  // One row more than the vocabulary: the blank has id v, the value blankId() returns.
  add(dec + "embed.weight", {p, v + 1, 1, 1}, wtype);
  for (int k = 0; k < hp.predLayers; ++k) {
    const std::string s = std::to_string(k);
    // An LSTM layer computes three gates and a cell candidate, each p wide, and they are stored
    // stacked as 4 * p rows.
    add(dec + "dec_rnn.lstm.weight_ih_l" + s, {p, 4 * p, 1, 1}, wtype);
    add(dec + "dec_rnn.lstm.weight_hh_l" + s, {p, 4 * p, 1, 1}, wtype);
    add(dec + "dec_rnn.lstm.bias_h_l" + s, {4 * p, 1, 1, 1}, f32);
  }
  add("joint.pred.weight", {p, p, 1, 1}, wtype);
  add("joint.pred.bias", {p, 1, 1, 1}, f32);
  add("joint.enc.weight", {d, p, 1, 1}, wtype);
  add("joint.enc.bias", {p, 1, 1, 1}, f32);
  // One output row holds the scores of the pieces, the blank and the durations: 8192 + 1 + 5 =
  // 8198 for the largest model allowed.
  add("joint.joint_net.2.weight", {p, v + 1 + hp.nDurations, 1, 1}, wtype);
  add("joint.joint_net.2.bias", {v + 1 + hp.nDurations, 1, 1, 1}, f32);
  return out;
}

// Defined here because MappedFile is only forward declared where the header defines ModelFile.
const uint8_t* ModelFile::data() const { return mapping_->data(); }
std::size_t ModelFile::size() const { return mapping_->size(); }

// Throws for an unknown name instead of returning null. The reference points into tensors_, so it
// lasts no longer than this ModelFile.
const TensorRecord& ModelFile::tensor(const std::string& name) const {
  const auto it = tensors_.find(name);
  if (it == tensors_.end()) fail("missing tensor " + name);
  return it->second;
}

// Reads the sections in file order. None of them has an offset or a tag, so each read must consume
// exactly its own bytes or the sections after it are misread.
ModelFile ModelFile::open(const std::filesystem::path& path) {
  ModelFile file;
  file.mapping_ = std::make_shared<MappedFile>(path);
  Cursor in(file.mapping_->data(), file.mapping_->size());

  if (in.read<uint32_t>("magic") != kMagic) fail("not a ggml Parakeet model (bad magic)");
  HParams& hp = file.hparams_;
  // The order of this list is the order on disk, not a matter of taste.
  for (int32_t* field : {&hp.nVocab, &hp.nAudioCtx, &hp.dModel, &hp.nHeads, &hp.nLayers, &hp.nMels, &hp.ftype,
                         &hp.nFft, &hp.subsampling, &hp.subsamplingChannels, &hp.convKernel, &hp.predDim,
                         &hp.predLayers, &hp.nDurations, &hp.maxSymbolsPerFrame})
    *field = in.read<int32_t>("hyper-parameters");
  // Must precede weightTypeOf and all reads below, which take their counts from hp.
  validateHParams(hp);
  file.weightType_ = weightTypeOf(hp.ftype);

  const int32_t nMel = in.read<int32_t>("filterbank size");
  const int32_t nFb = in.read<int32_t>("filterbank size");
  if (nMel != hp.nMels) fail("filterbank has " + std::to_string(nMel) + " bands, expected " + std::to_string(hp.nMels));
  // A real FFT of n samples has n / 2 + 1 distinct bins, so 512 needs a filterbank 257 wide.
  if (nFb != hp.nFft / 2 + 1) fail("filterbank width does not match the FFT size");
  file.filterbank_ = in.floats(static_cast<std::size_t>(nMel) * static_cast<std::size_t>(nFb), "filterbank");

  const int32_t nWindow = in.read<int32_t>("window length");
  // Zero is allowed and leaves window_ empty, which the header gives a meaning of its own.
  if (nWindow < 0 || nWindow > hp.nFft) fail("window length out of range: " + std::to_string(nWindow));
  file.window_ = in.floats(static_cast<std::size_t>(nWindow), "window");

  for (int32_t i = 0; i < hp.nDurations; ++i) {
    const uint32_t duration = in.read<uint32_t>("durations");
    if (duration > kMaxDuration) fail("duration out of range: " + std::to_string(duration));
    file.durations_.push_back(duration);
  }

  // The count is repeated in the file and must agree with the header, because the tensor shapes
  // were sized from hp.nVocab.
  const int32_t nTokens = in.read<int32_t>("vocabulary size");
  if (nTokens != hp.nVocab)
    fail("vocabulary holds " + std::to_string(nTokens) + " pieces, expected " + std::to_string(hp.nVocab));
  file.vocabulary_.reserve(static_cast<std::size_t>(nTokens));
  for (int32_t i = 0; i < nTokens; ++i) {
    const int32_t len = in.read<int32_t>("vocabulary");
    // Zero is a valid length, so a piece may be empty; it still takes its place, since a piece's
    // id is its index.
    if (len < 0 || len > kMaxPieceLength) fail("piece length out of range at id " + std::to_string(i));
    file.vocabulary_.push_back(in.bytes(static_cast<std::size_t>(len), "vocabulary"));
  }

  const auto expected = expectedTensors(hp, file.weightType_);
  // Tensor records have no count, so only the exact end of the file stops the loop. Stray bytes at
  // the end are parsed as another header and fail.
  while (!in.atEnd()) {
    const int32_t nDims = in.read<int32_t>("tensor header");
    const int32_t nameLen = in.read<int32_t>("tensor header");
    const int32_t ttype = in.read<int32_t>("tensor header");
    if (nDims < 0 || nDims > 4) fail("tensor with " + std::to_string(nDims) + " dimensions");
    if (nameLen <= 0 || nameLen > kMaxNameLength) fail("tensor name length out of range");
    // The range check makes the cast valid. ggml gives retired types a block size of 0, which
    // would be a division by zero in the row check below.
    if (ttype < 0 || ttype >= GGML_TYPE_COUNT || ggml_blck_size(static_cast<ggml_type>(ttype)) == 0)
      fail("unknown tensor type " + std::to_string(ttype));
    // Dimensions the record omits stay 1, so a bias stored as {1024} equals the expected {1024, 1,
    // 1, 1}.
    std::array<int64_t, 4> ne{1, 1, 1, 1};
    for (int32_t i = 0; i < nDims; ++i) {
      const int32_t n = in.read<int32_t>("tensor dims");
      if (n <= 0) fail("tensor dimension out of range");
      ne[static_cast<std::size_t>(i)] = n;
    }
    const std::string name = in.bytes(static_cast<std::size_t>(nameLen), "tensor name");
    const auto it = expected.find(name);
    if (it == expected.end()) fail("unexpected tensor " + name);
    if (file.tensors_.count(name)) fail("tensor " + name + " appears twice");
    TensorRecord record = it->second;
    // Checked before the byte count is computed, so the products below use only dims derived from
    // validated hyper-parameters.
    if (ne != record.ne) fail("tensor " + name + " has the wrong shape");
    const auto type = static_cast<ggml_type>(ttype);
    const bool counter = name.ends_with("num_batches_tracked");
    // The batch counter may be F32 or I32; every other tensor must have exactly the type in the
    // table, with no conversion.
    if (counter ? (type != GGML_TYPE_F32 && type != GGML_TYPE_I32) : type != record.type)
      fail("tensor " + name + " has type " + ggml_type_name(type) + ", expected " + ggml_type_name(record.type));
    // Quantised rows are made of whole blocks: with Q8_0's 32 values per block, a row of 1024
    // fills 32.
    if (ne[0] % ggml_blck_size(type) != 0) fail("tensor " + name + " rows do not fill whole blocks");
    // A Q8_0 block takes 34 bytes, so a row of 1024 values is 32 * 34 = 1088 bytes, and 1024 such
    // rows are 1,114,112.
    const std::size_t bytes = ggml_row_size(type, ne[0]) * static_cast<std::size_t>(ne[1] * ne[2] * ne[3]);
    // Proves the data lies inside the mapping, which makes the skip below valid and lets users of
    // the record read without a further length check.
    in.need(bytes, "data of " + name);
    record.type = counter ? type : record.type;
    record.offset = in.offset();
    record.bytes = bytes;
    in.skip(bytes);
    file.tensors_.emplace(name, record);
  }
  if (file.tensors_.empty()) fail("the file holds no weights");
  // Unknown and repeated names were refused above, so once this passes the records match the table
  // one to one.
  for (const auto& [name, record] : expected)
    if (!file.tensors_.count(name)) fail("missing tensor " + name);
  return file;
}

}  // namespace murvel::asr
