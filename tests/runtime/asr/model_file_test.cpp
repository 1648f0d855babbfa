#include "runtime/asr/model_file.h"

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "runtime/asr/asr_error.h"
#include "runtime/asr/golden.h"

namespace murvel::asr {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ModelFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    MURVEL_REQUIRE_REFERENCE_DATA();
    dir_ = fs::temp_directory_path() / ("asr_model_file_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    tiny_ = readBytes(testing::modelPath("for-tests-ggml-parakeet-tdt"));
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path write(const std::string& bytes) {
    const fs::path p = dir_ / "model.bin";
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  static std::string withInt(std::string bytes, std::size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  }
  fs::path dir_;
  std::string tiny_;
};

TEST_F(ModelFileTest, ReadsSharedModels) {
  const ModelFile tiny = ModelFile::open(testing::modelPath("for-tests-ggml-parakeet-tdt"));
  EXPECT_EQ(tiny.hparams().dModel, 8);
  EXPECT_EQ(tiny.weightType(), GGML_TYPE_F32);
  EXPECT_EQ(tiny.vocabulary().size(), 10u);
  EXPECT_EQ(tiny.blankId(), 10);
  EXPECT_EQ(tiny.durations(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(tiny.window().size(), 64u);

  const ModelFile q8 = ModelFile::open(testing::modelPath("small-v3-a-q8_0"));
  EXPECT_EQ(q8.weightType(), GGML_TYPE_Q8_0);
  EXPECT_EQ(q8.tensor("joint.enc.weight").type, GGML_TYPE_Q8_0);
  EXPECT_EQ(q8.tensor("encoder.layers.1.conv.depthwise_conv.weight").type, GGML_TYPE_F32);
  EXPECT_EQ(q8.tensors().size(), 12u + 29u * 2u + 7u + 6u);
  const ModelFile f16 = ModelFile::open(testing::modelPath("small-v3-a-f16"));
  EXPECT_EQ(f16.weightType(), GGML_TYPE_F16);
  EXPECT_EQ(f16.vocabulary().size(), 64u);
  EXPECT_EQ(f16.durations(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST_F(ModelFileTest, EveryTruncationIsRejected) {
  for (std::size_t len = 0; len < tiny_.size(); len += (len < 400 ? 1 : 37)) {
    const fs::path p = write(tiny_.substr(0, len));
    EXPECT_THROW(ModelFile::open(p), ModelFileError) << "length " << len;
  }
}

TEST_F(ModelFileTest, DamagedHeadersAreRejected) {
  const struct {
    const char* what;
    std::size_t offset;
    int32_t value;
  } cases[] = {
      {"magic", 0, 0x46554747},
      {"vocabulary size zero", 4, 0},
      {"model width above v3", 4 + 4 * 2, 2048},
      {"negative heads", 4 + 4 * 3, -1},
      {"unknown weight type", 4 + 4 * 6, 3},
      {"quantised type without version", 4 + 4 * 6, 7},
      {"subsampling not 8", 4 + 4 * 8, 4},
      {"even conv kernel", 4 + 4 * 10, 2},
      {"filterbank bands", 64, 17},
      {"filterbank width", 68, 32},
  };
  for (const auto& c : cases) {
    const fs::path p = write(withInt(tiny_, c.offset, c.value));
    EXPECT_THROW(ModelFile::open(p), ModelFileError) << c.what;
  }
}

// A file without a window (length 0) reads as one with an empty window (UBSan caught the
// copy of zero floats into an empty vector's null storage).
TEST_F(ModelFileTest, AnEmptyWindowReadsWithoutCopying) {
  const std::size_t windowLengthAt = 4 + 15 * 4 + 8 + 16 * 33 * 4;  // after the 16 x 33 filterbank
  int32_t length = 0;
  std::memcpy(&length, tiny_.data() + windowLengthAt, 4);
  ASSERT_EQ(length, 64);
  std::string noWindow = withInt(tiny_.substr(0, windowLengthAt + 4), windowLengthAt, 0) +
                         tiny_.substr(windowLengthAt + 4 + 64 * sizeof(float));
  const ModelFile file = ModelFile::open(write(noWindow));
  EXPECT_TRUE(file.window().empty());
  EXPECT_EQ(file.vocabulary().size(), 10u);
}

TEST_F(ModelFileTest, ExtraOrDuplicateRecordsAreRejected) {
  // Appending a copy of the file's tail duplicates its last tensor record(s) or leaves junk.
  EXPECT_THROW(ModelFile::open(write(tiny_ + tiny_.substr(tiny_.size() - 100))), ModelFileError);
  EXPECT_THROW(ModelFile::open(write(tiny_ + std::string(12, '\0'))), ModelFileError);
}

TEST_F(ModelFileTest, MissingOrWrongFilesAreRejected) {
  EXPECT_THROW(ModelFile::open(dir_ / "absent.bin"), ModelFileError);
  EXPECT_THROW(ModelFile::open(dir_), ModelFileError);
  EXPECT_THROW(ModelFile::open(write("")), ModelFileError);
  EXPECT_THROW(ModelFile::open(write("GGUF\x03\0\0\0 not our format")), ModelFileError);
}

}  // namespace
}  // namespace murvel::asr

#include "runtime/asr/model.h"

namespace murvel::asr {
namespace {

// The weights are used where the file's mapping holds them.
TEST(Model, TensorsPointIntoTheMapping) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  const auto model = Model::load(testing::modelPath("small-v3-a-q8_0"));
  const uint8_t* begin = model->file().data();
  const uint8_t* end = begin + model->file().size();
  for (const ggml_tensor* t : {model->preOutW, model->embed, model->jointOutW, model->layers[1].wq, model->conv0W}) {
    const auto* p = static_cast<const uint8_t*>(t->data);
    EXPECT_TRUE(p >= begin && p + ggml_nbytes(t) <= end) << ggml_get_name(t);
    EXPECT_EQ(p - begin, static_cast<std::ptrdiff_t>(model->file().tensor(ggml_get_name(t)).offset));
  }
}

}  // namespace
}  // namespace murvel::asr
