#include "platform/media/media_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <system_error>

namespace murvel {

namespace {

// Demuxers of audio and video containers. Playlists (hls, concat), image sequences,
// subtitle and data formats are not among them, so no file can name another one.
constexpr const char* kContainerDemuxers =
    "wav,w64,mp3,ogg,matroska,webm,mov,mp4,m4a,flac,aac,avi,asf,aiff,caf,amr,ape,wv,tta,mpeg,mpegts,flv,au";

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

class Sink {
public:
  Sink(SwrContext* swr, size_t maxSamples) : swr_(swr), max_(maxSamples) {
    out_.reserve(MediaDecoder::kInitialCapacity);
  }

  // Converts one decoded frame (or, with none, what the resampler still holds).
  void take(const AVFrame* frame) {
    const int inCount = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(swr_, inCount);
    if (room < 0) fail(MediaDecodeError::aborted);
    if (room == 0) return;
    const size_t at = out_.size();
    if (at > max_) fail(MediaDecodeError::tooLong);
    out_.resize(at + static_cast<size_t>(room));
    uint8_t* dest = reinterpret_cast<uint8_t*>(out_.data() + at);
    const int made = swr_convert(swr_, &dest, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                 inCount);
    if (made < 0) fail(MediaDecodeError::aborted);
    out_.resize(at + static_cast<size_t>(made));
    if (out_.size() > max_) fail(MediaDecodeError::tooLong);
  }

  std::vector<float> release() { return std::move(out_); }

private:
  SwrContext* swr_;
  size_t max_;
  std::vector<float> out_;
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

std::vector<float> FfmpegMediaDecoder::decodeTo16kMonoFloat(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) fail(MediaDecodeError::unreadable);
  av_log_set_level(AV_LOG_QUIET);

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) fail(MediaDecodeError::unreadable);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kContainerDemuxers, 0);
  // The "file:" prefix keeps a name with a colon from being read as another protocol.
  const std::string url = "file:" + std::filesystem::absolute(file, ec).string();
  const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) fail(MediaDecodeError::unreadable);  // avformat_open_input freed it
  std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) fail(MediaDecodeError::unreadable);

  int audio = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio = static_cast<int>(i);
      break;
    }
  if (audio < 0) fail(MediaDecodeError::noAudioTrack);
  AVStream* stream = input->streams[audio];

  // Refuse what would not fit before decoding any of it, when the container says.
  double seconds = -1;
  if (stream->duration > 0 && stream->time_base.den > 0)
    seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (input->duration > 0)
    seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
  if (seconds > 0 && seconds * kSampleRate > static_cast<double>(maxSamples_)) fail(MediaDecodeError::tooLong);

  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) fail(MediaDecodeError::formatSetup);
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0)
    fail(MediaDecodeError::formatSetup);

  AVChannelLayout inLayout;
  if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0) {
    if (codec->ch_layout.nb_channels <= 0) fail(MediaDecodeError::formatSetup);
    av_channel_layout_default(&inLayout, codec->ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&inLayout, &codec->ch_layout) < 0) {
    fail(MediaDecodeError::formatSetup);
  }
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* swrRaw = nullptr;
  const int made = swr_alloc_set_opts2(&swrRaw, &mono, AV_SAMPLE_FMT_FLT, kSampleRate, &inLayout, codec->sample_fmt,
                                       codec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  std::unique_ptr<SwrContext, SwrCloser> swr(swrRaw);
  if (made < 0 || !swr || codec->sample_rate <= 0 || swr_init(swr.get()) < 0) fail(MediaDecodeError::formatSetup);

  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!packet || !frame) fail(MediaDecodeError::formatSetup);
  Sink sink(swr.get(), maxSamples_);
  for (;;) {
    const int r = av_read_frame(input.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) fail(MediaDecodeError::aborted);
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
  sink.take(nullptr);
  return sink.release();
}

}  // namespace murvel
