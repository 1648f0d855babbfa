#include "platform/media/media_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace murvel {

namespace {

using Clock = std::chrono::steady_clock;

// Demuxers of audio and video containers. Playlists (hls, concat), image sequences,
// subtitle and data formats are not among them, so no file can name another one.
constexpr const char* kContainerDemuxers =
    "wav,w64,mp3,ogg,matroska,webm,mov,mp4,m4a,flac,aac,avi,asf,aiff,caf,amr,ape,wv,tta,mpeg,mpegts,flv,au";

// What audio files hold. A header claiming more (a rate of gigahertz) would make the
// resampler's filter bank gigabytes large.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 64;
// A demuxer that reads this much without handing out a packet is scanning filler (a WAV
// whose data chunk ends long before the file does, read chunk header by chunk header).
// The headers of real files (cover art, a film's fonts) stay below it.
constexpr std::int64_t kMaxBytesWithoutPacket = std::int64_t{32} << 20;
// Samples a byte of input can hold at most, for the buffer's first reservation only:
// compressed silence reaches about a hundred.
constexpr size_t kReserveSamplesPerByte = 256;

[[noreturn]] void fail(MediaDecodeError::Code code) { throw MediaDecodeError(code, ""); }

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

bool plausible(int sampleRate, int channels) {
  return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate && channels >= 1 && channels <= kMaxChannels;
}

// The file as FFmpeg reads it. Every read is checked: past the deadline the decode is
// abandoned, and a demuxer that reads on without giving a packet (the header counts as
// none) is stopped. The size is the one taken at opening, asked for without a system
// call: some demuxers ask for it at every chunk header.
class Reader {
public:
  Reader(int fd, std::int64_t size, Clock::time_point deadline) : fd_(fd), size_(size), deadline_(deadline) {}
  ~Reader() {
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
    ::close(fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Null when out of memory.
  AVIOContext* io() {
    constexpr int kBufferBytes = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer) io_ = avio_alloc_context(buffer, kBufferBytes, 0, this, &Reader::readSome, nullptr, &Reader::seek);
    if (!io_) av_free(buffer);
    return io_;
  }
  // Progress: the count of what is read without a packet starts again.
  void gotPacket() { readAtPacket_ = read_; }
  bool late() const { return Clock::now() >= deadline_; }
  void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  // A read was refused for reading on without a packet: what follows is no audio.
  bool stopped() const { return stopped_; }

private:
  static int readSome(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<Reader*>(opaque);
    if (self->late()) return AVERROR_EXIT;
    if (self->read_ - self->readAtPacket_ > kMaxBytesWithoutPacket) {
      self->stopped_ = true;
      return AVERROR_EXIT;
    }
    ssize_t got;
    do got = ::read(self->fd_, buf, static_cast<size_t>(size));
    while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    self->read_ += got;
    return static_cast<int>(got);
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Reader*>(opaque);
    if (whence & AVSEEK_SIZE) return self->size_;
    const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  int fd_;
  std::int64_t size_;
  Clock::time_point deadline_;
  AVIOContext* io_ = nullptr;
  std::int64_t read_ = 0;
  std::int64_t readAtPacket_ = 0;
  bool stopped_ = false;
};

// Resamples decoded frames into the output. Each frame is converted with its own layout,
// rate and format: they may change within a stream (two MP3s joined into one file), and a
// resampler set up for two channels reads a second plane that a mono frame does not have.
class Sink {
public:
  Sink(size_t maxSamples, size_t reserve, const Reader& reader) : max_(maxSamples), reader_(reader) {
    out_.reserve(std::max(reserve, MediaDecoder::kInitialCapacity));
  }
  ~Sink() { av_channel_layout_uninit(&layout_); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void take(const AVFrame* frame) {
    if (reader_.late()) fail(MediaDecodeError::aborted);
    if (frame->nb_samples <= 0) return;
    if (!swr_ || frame->format != format_ || frame->sample_rate != rate_ ||
        av_channel_layout_compare(&frame->ch_layout, &layout_) != 0) {
      flush();
      setUp(*frame);
    }
    convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  }

  // What the resampler still holds.
  void flush() {
    if (swr_) convert(nullptr, 0);
  }

  std::vector<float> release() { return std::move(out_); }

private:
  void setUp(const AVFrame& frame) {
    swr_.reset();
    av_channel_layout_uninit(&layout_);
    if (!plausible(frame.sample_rate, frame.ch_layout.nb_channels) || frame.format <= AV_SAMPLE_FMT_NONE ||
        frame.format >= AV_SAMPLE_FMT_NB)
      fail(MediaDecodeError::formatSetup);
    if (av_channel_layout_copy(&layout_, &frame.ch_layout) < 0) fail(MediaDecodeError::formatSetup);
    format_ = frame.format;
    rate_ = frame.sample_rate;
    AVChannelLayout inLayout{};  // copying into a layout first clears it
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&inLayout, frame.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inLayout, &frame.ch_layout) < 0) fail(MediaDecodeError::formatSetup);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, MediaDecoder::kSampleRate, &inLayout,
                                         static_cast<AVSampleFormat>(format_), rate_, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    swr_.reset(raw);
    if (made < 0 || !swr_ || swr_init(swr_.get()) < 0) {
      swr_.reset();
      fail(MediaDecodeError::formatSetup);
    }
  }

  void convert(const uint8_t** in, int inCount) {
    const int room = swr_get_out_samples(swr_.get(), inCount);
    if (room < 0) fail(MediaDecodeError::aborted);
    if (room == 0) return;
    const size_t at = out_.size();
    if (at + static_cast<size_t>(room) > max_ + static_cast<size_t>(MediaDecoder::kSampleRate))
      fail(MediaDecodeError::tooLong);
    out_.resize(at + static_cast<size_t>(room));
    uint8_t* dest = reinterpret_cast<uint8_t*>(out_.data() + at);
    const int made = swr_convert(swr_.get(), &dest, room, in, inCount);
    if (made < 0) fail(MediaDecodeError::aborted);
    out_.resize(at + static_cast<size_t>(made));
    if (out_.size() > max_) fail(MediaDecodeError::tooLong);
  }

  size_t max_;
  const Reader& reader_;
  std::vector<float> out_;
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  AVChannelLayout layout_{};
  int format_ = AV_SAMPLE_FMT_NONE;
  int rate_ = 0;
};

void drain(AVCodecContext* codec, AVFrame* frame, Sink& sink) {
  for (;;) {
    const int r = avcodec_receive_frame(codec, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    // A frame the decoder cannot make is skipped, as players do.
    if (r < 0) return;
    sink.take(frame);
    av_frame_unref(frame);
  }
}

}  // namespace

std::chrono::seconds FfmpegMediaDecoder::timeLimitFor(std::uintmax_t fileBytes, double statedSeconds) {
  const auto bytes =
      std::chrono::seconds(2) * static_cast<std::int64_t>(std::min<std::uintmax_t>(fileBytes >> 20, 1 << 20));
  const auto audio = std::chrono::seconds(static_cast<std::int64_t>(std::clamp(statedSeconds, 0.0, 1e6) / 10));
  return std::min(kMaxTimeLimit, kBaseTimeLimit + bytes + audio);
}

std::vector<float> FfmpegMediaDecoder::decodeTo16kMonoFloat(const std::filesystem::path& file) {
  // Not blocking: a named pipe is refused below instead of waiting for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(MediaDecodeError::unreadable);
  struct stat about {};
  if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
    ::close(fd);
    fail(MediaDecodeError::unreadable);
  }
  const auto fileBytes = static_cast<std::uintmax_t>(about.st_size);
  const Clock::time_point start = Clock::now();
  Reader reader(fd, about.st_size, start + std::min(timeLimit_, timeLimitFor(fileBytes, 0)));
  av_log_set_level(AV_LOG_QUIET);

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) fail(MediaDecodeError::unreadable);
  raw->pb = reader.io();
  if (!raw->pb) {
    avformat_free_context(raw);
    fail(MediaDecodeError::unreadable);
  }
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  // No demuxer among these opens another file; should one try, it may open local files only.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kContainerDemuxers, 0);
  // The name only helps to tell the format.
  const int opened = avformat_open_input(&raw, file.filename().c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) fail(reader.late() ? MediaDecodeError::aborted : MediaDecodeError::unreadable);  // raw is freed
  std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  // The header is read; reading for the streams' parameters starts afresh.
  reader.gotPacket();
  if (avformat_find_stream_info(input.get(), nullptr) < 0)
    fail(reader.late() ? MediaDecodeError::aborted : MediaDecodeError::unreadable);

  int audio = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio = static_cast<int>(i);
      break;
    }
  if (audio < 0) fail(MediaDecodeError::noAudioTrack);
  AVStream* stream = input->streams[audio];
  const AVCodecParameters* params = stream->codecpar;
  if (!plausible(params->sample_rate, params->ch_layout.nb_channels)) fail(MediaDecodeError::formatSetup);

  // Refuse what would not fit before decoding any of it, when the container says.
  double seconds = -1;
  if (stream->duration > 0 && stream->time_base.den > 0)
    seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (input->duration > 0)
    seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
  if (seconds > 0 && seconds * kSampleRate > static_cast<double>(maxSamples_)) fail(MediaDecodeError::tooLong);
  reader.setDeadline(start + std::min(timeLimit_, timeLimitFor(fileBytes, seconds)));
  // The buffer is reserved once for the stated length (a second more for the codecs'
  // padding): growing it by doubling would hold the old and the new buffer at once.
  size_t reserve = 0;
  if (seconds > 0)
    reserve = std::min({static_cast<size_t>(seconds * kSampleRate) + kSampleRate, maxSamples_,
                        static_cast<size_t>(fileBytes) * kReserveSamplesPerByte});

  const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
  if (!decoder) fail(MediaDecodeError::formatSetup);
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), params) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0)
    fail(MediaDecodeError::formatSetup);

  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!packet || !frame) fail(MediaDecodeError::formatSetup);
  Sink sink(maxSamples_, reserve, reader);
  reader.gotPacket();
  for (;;) {
    const int r = av_read_frame(input.get(), packet.get());
    if (reader.late()) fail(MediaDecodeError::aborted);
    if (r == AVERROR_EOF || (r < 0 && reader.stopped())) break;
    if (r < 0) fail(MediaDecodeError::aborted);
    reader.gotPacket();
    if (packet->stream_index == audio) {
      const int sent = avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
      // A damaged packet is skipped; the rest of the stream still decodes.
      if (sent >= 0 || sent == AVERROR(EAGAIN)) drain(codec.get(), frame.get(), sink);
    } else {
      av_packet_unref(packet.get());
    }
  }
  avcodec_send_packet(codec.get(), nullptr);
  drain(codec.get(), frame.get(), sink);
  sink.flush();
  return sink.release();
}

}  // namespace murvel
