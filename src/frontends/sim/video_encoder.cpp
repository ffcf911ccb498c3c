// H.264 and AAC in MP4, Matroska or QuickTime through FFmpeg's libraries. The palette goes straight
// to limited-range BT.709 YUV by table, and the index is moved to the front at the end so that a
// browser starts playing before the whole file has come.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "palette.h"
#include "video_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace volley {

// Encodes pictures and sound into one container file written through a FILE the caller has opened.
// FileEncoder::open sets up the muxer, both encoders and the reusable frames, and writes the
// header; after that each picture is converted by table and sent, while sound gathers until it
// fills an encoder frame. Both paths meet in encode(), which hands packets to the muxer, whose
// bytes go out through the FileIo callbacks. finish() drains the encoders and writes the trailer,
// during which the muxer may read the file back through a ReadBack. The first failure is kept as
// one line, and the calls after it do no more work.
const bool video_in_build = true;
const char* const video_not_in_build = "";

namespace {

std::string av_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// The output file as the muxer sees it: written and sought through the stream, read back
// through its descriptor when the index is moved to the front.
struct FileIo {
    std::FILE* file = nullptr;
    int error = 0;  // errno of the first write or seek that failed
};

// Keeps the first cause: if a full disk is followed by another error, the full disk is still what
// gets reported. The callers set errno to 0 before their call, so a 0 here means the library gave
// no reason, and EIO stands in for it.
int note_error(FileIo& io) {
    if (!io.error) io.error = errno ? errno : EIO;
    return AVERROR(io.error);
}

int write_packet(void* opaque, std::uint8_t* buf, int size) {
    auto& io = *static_cast<FileIo*>(opaque);
    errno = 0;
    if (std::fwrite(buf, 1, static_cast<std::size_t>(size), io.file) !=
        static_cast<std::size_t>(size))
        return note_error(io);
    return size;
}

// The flush comes first because fstat sees only what has reached the descriptor, not bytes still
// in the stream's buffer. A failure comes back as a negative AVERROR code, which callers must tell
// from a size.
std::int64_t file_size(std::FILE* file) {
    if (std::fflush(file) != 0) return AVERROR(errno);
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) return AVERROR(errno);
    return st.st_size;
}

std::int64_t seek_output(void* opaque, std::int64_t offset, int whence) {
    auto& io = *static_cast<FileIo*>(opaque);
    // FFmpeg asks for the size through the seek callback; that must answer without moving the
    // write position. AVSEEK_FORCE is a hint of FFmpeg's own and is masked off below, as fseeko
    // knows only the plain whence values.
    if (whence & AVSEEK_SIZE) return file_size(io.file);
    errno = 0;
    if (fseeko(io.file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0)
        return note_error(io);
    return ftello(io.file);
}

// A reader of the file being written, at a place of its own.
struct ReadBack {
    // Borrowed from the FileIo: closing the reader must leave the stream open for the muxer's
    // writes.
    std::FILE* file = nullptr;
    std::int64_t at = 0;
};

int read_packet(void* opaque, std::uint8_t* buf, int size) {
    auto& r = *static_cast<ReadBack*>(opaque);
    // Bytes the muxer has just written may still sit in the stream's buffer, where pread would
    // miss them.
    if (std::fflush(r.file) != 0) return AVERROR(errno);
    // pread takes its offset as an argument and leaves the descriptor's own position alone, so
    // reading back cannot shift where the next write lands.
    const ssize_t n = pread(fileno(r.file), buf, static_cast<std::size_t>(size), r.at);
    if (n < 0) return AVERROR(errno);
    // FFmpeg expects a read callback to report the end as AVERROR_EOF, not as 0 bytes.
    if (n == 0) return AVERROR_EOF;
    r.at += n;
    return static_cast<int>(n);
}

// Only moves `at`; the stream itself is not sought. A failed size matters just to the two requests
// that use it, the size query and SEEK_END.
std::int64_t seek_read_back(void* opaque, std::int64_t offset, int whence) {
    auto& r = *static_cast<ReadBack*>(opaque);
    const std::int64_t size = file_size(r.file);
    if (whence & AVSEEK_SIZE) return size;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            r.at = offset;
            break;
        case SEEK_CUR:
            r.at += offset;
            break;
        case SEEK_END:
            if (size < 0) return size;
            r.at = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    return r.at;
}

constexpr int io_buffer_bytes = 1 << 16;

// The muxer opens its own output once more, to read it back while it moves the index.
int open_read_back(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);  // no file beside the one asked for
    // The name the muxer passes is ignored, since the only file it may read is its own output.
    // This relies on open() having set the context's `opaque` to the FileIo.
    auto* r = new ReadBack{static_cast<FileIo*>(s->opaque)->file, 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    *pb = buffer ? avio_alloc_context(buffer, io_buffer_bytes, 0, r, read_packet, nullptr,
                                      seek_read_back)
                 : nullptr;
    // Until the context exists nothing else owns the buffer or the reader, so both are released
    // here; av_free accepts null if the buffer was what failed.
    if (!*pb) {
        av_free(buffer);
        delete r;
        return AVERROR(ENOMEM);
    }
    return 0;
}

// The buffer is freed through the context, because FFmpeg may have replaced the one first given,
// and avio_context_free does not free it.
int close_read_back(AVFormatContext*, AVIOContext* pb) {
    delete static_cast<ReadBack*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

// One colour of the palette in limited-range BT.709, the matrix players take for HD sizes.
struct Yuv {
    double y, cb, cr;
};
// Limited range puts luma at 16 to 235 and chroma at 16 to 240 around 128. White has y = 1 and no
// colour difference, giving 235, 128, 128. Pure blue has y = 0.0722, so b - y = 0.9278, half of
// 1.8556, and cb = 128 + 112 = 240. The values stay unrounded so that the constructor can average
// them first.
Yuv bt709(unsigned colour) {
    const Rgba c = pc_rgba(colour);
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16 + 219 * y, 128 + 224 * (b - y) / 1.8556, 128 + 224 * (r - y) / 1.5748};
}

std::uint8_t to_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Call open() once, then picture() and sound() as they come, then finish() once. The stream given
// to open() has to outlive the encoder's use of it and is not closed here. After an open() that
// failed, destruction is the only step left.
class FileEncoder final : public VideoSink {
  public:
    FileEncoder();
    FileEncoder(const FileEncoder&) = delete;
    FileEncoder& operator=(const FileEncoder&) = delete;
    ~FileEncoder() override;

    bool open(std::FILE* out, const std::string& name, VideoContainer container,
              std::string& error);
    bool picture(const Framebuffer::Pixels& screen) override;
    bool sound(const float* samples, int count) override;
    bool finish(std::string& error) override;

  private:
    bool failed(int err);
    bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    bool encode_sound(int count);
    AVCodecContext* open_video(int& err);
    AVCodecContext* open_audio(int& err);
    void convert(const Framebuffer::Pixels& screen);

    std::string name_;
    std::string error_;  // the first failure, one line
    FileIo io_;
    AVFormatContext* format_ = nullptr;
    AVIOContext* output_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    // Reused for every picture, and so still holding the pixels of the last one converted.
    AVFrame* picture_ = nullptr;
    AVFrame* samples_ = nullptr;
    AVPacket* packet_ = nullptr;
    // These are also the timestamps of the next frames, counted in each encoder's own time base:
    // one tick a picture, one tick a sample.
    std::int64_t pictures_ = 0, samples_sent_ = 0;
    std::vector<float> pending_;  // sound short of a whole frame of the encoder

    std::array<std::uint8_t, 16> luma_{};
    std::array<std::array<std::uint8_t, 16>, 16> cb_{}, cr_{};  // two rows' colours averaged
    std::array<int, video_height> source_row_{};
    // The screen that `picture_` was last converted from; it means nothing until `have_last_` is
    // set.
    Framebuffer::Pixels last_{};
    bool have_last_ = false;
};

// Builds the tables once, so that converting a picture needs no arithmetic on colours. Chroma is
// averaged before rounding, so each entry is rounded only once. In the row map, 2 * r + 1 stays
// below 2 * video_height, which keeps each source row below screen_height.
FileEncoder::FileEncoder() {
    std::array<Yuv, 16> yuv{};
    for (unsigned c = 0; c < 16; ++c) yuv[c] = bt709(c);
    for (unsigned a = 0; a < 16; ++a) {
        luma_[a] = to_byte(yuv[a].y);
        for (unsigned b = 0; b < 16; ++b) {
            cb_[a][b] = to_byte((yuv[a].cb + yuv[b].cb) / 2);
            cr_[a][b] = to_byte((yuv[a].cr + yuv[b].cr) / 2);
        }
    }
    // Nearest neighbour by the centre of each row of the picture.
    for (int r = 0; r < video_height; ++r)
        source_row_[r] = (2 * r + 1) * screen_height / (2 * video_height);
}

// Copes with an open() that stopped part way, as the FFmpeg calls accept null. The format context
// also frees its streams but, with custom I/O, not `output_`; that goes last, its buffer before
// the context that points to it.
FileEncoder::~FileEncoder() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&picture_);
    av_frame_free(&samples_);
    av_packet_free(&packet_);
    avformat_free_context(format_);
    if (output_) {
        av_freep(&output_->buffer);
        avio_context_free(&output_);
    }
}

// Prefers the errno noted by the file callbacks, such as a full disk, to FFmpeg's code, which may
// say less. Only the first failure is worded. It returns false so that callers can return it
// directly.
bool FileEncoder::failed(int err) {
    if (error_.empty())
        error_ = "cannot write " + name_ + ": " +
                 (io_.error ? std::string(std::strerror(io_.error)) : av_text(err));
    return false;
}

// Null on failure, with the reason in `error_` when no encoder exists and in `err` otherwise;
// open() looks at `error_` first. `format_` must already exist, since its flags decide how the
// encoder is set up.
AVCodecContext* FileEncoder::open_video(int& err) {
    // Asked for by name because the options below belong to libx264; another H.264 encoder gets a
    // plain bit rate instead.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    const bool x264 = codec != nullptr;
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        error_ = "cannot write " + name_ + ": this FFmpeg has no H.264 encoder";
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) {
        err = AVERROR(ENOMEM);
        return nullptr;
    }
    c->width = video_width;
    c->height = video_height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, video_refresh_hz};
    c->framerate = {video_refresh_hz, 1};
    c->sample_aspect_ratio = {1, 1};
    c->gop_size = 2 * video_refresh_hz;  // a place to start from every 2 s
    // More threads than a few only wait on each other over pictures this plain.
    c->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // These tags describe what bt709() computes. If one side changes without the other, players
    // show wrong colours.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    // Such containers keep the codec's parameters in the file's header instead of in the stream;
    // the flag only takes effect if set before the encoder is opened.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (x264) {
        // Flat colours and hard edges: a fast preset loses little on them.
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "20", 0);
        av_dict_set(&options, "profile", "high", 0);
    } else {
        c->bit_rate = 4'000'000;
    }
    err = avcodec_open2(c, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the call succeeded.
    av_dict_free(&options);
    // This also sets `c` to null, so the return below gives null on failure.
    if (err < 0) avcodec_free_context(&c);
    return c;
}

// Reports failure as open_video does: through `error_` when there is no encoder, otherwise through
// `err`.
AVCodecContext* FileEncoder::open_audio(int& err) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        error_ = "cannot write " + name_ + ": this FFmpeg has no AAC encoder";
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) {
        err = AVERROR(ENOMEM);
        return nullptr;
    }
    // Planar floats in one channel make a single plane, so encode_sound can copy the incoming
    // samples without converting them.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = video_sound_rate_hz;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 128'000;  // a square wave's edges want more than speech does
    c->time_base = {1, video_sound_rate_hz};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    err = avcodec_open2(c, codec, nullptr);
    if (err < 0) avcodec_free_context(&c);
    return c;
}

// FFmpeg's muxer for each container.
const char* muxer_name(VideoContainer container) {
    switch (container) {
        case VideoContainer::mp4:
            return "mp4";
        case VideoContainer::matroska:
            return "matroska";
        case VideoContainer::quicktime:
            return "mov";
    }
    return "mp4";
}

bool FileEncoder::open(std::FILE* out, const std::string& name, VideoContainer container,
                       std::string& error) {
    // The name serves messages only; all bytes go to `out`.
    name_ = name;
    io_.file = out;
    av_log_set_level(AV_LOG_QUIET);  // a failure is told in one line of our own
    // The muxer comes first, as both encoders read its flags. Each later step runs only if the one
    // before gave a result, and `err` carries the reason to the test below.
    int err = avformat_alloc_output_context2(&format_, nullptr, muxer_name(container), nullptr);
    if (err >= 0) video_ = open_video(err);
    if (video_) audio_ = open_audio(err);
    if (!video_ || !audio_) {
        error = error_.empty() ? "cannot write " + name_ + ": " + av_text(err) : error_;
        return false;
    }
    video_stream_ = avformat_new_stream(format_, nullptr);
    audio_stream_ = avformat_new_stream(format_, nullptr);
    picture_ = av_frame_alloc();
    samples_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    if (buffer)
        output_ = avio_alloc_context(buffer, io_buffer_bytes, 1, &io_, nullptr, write_packet,
                                     seek_output);
    // Once the context exists it holds the buffer, and the destructor frees both. If it could not
    // be made, the buffer is still ours.
    if (!output_) av_free(buffer);
    if (!video_stream_ || !audio_stream_ || !picture_ || !samples_ || !packet_ || !output_) {
        error = "cannot write " + name_ + ": " + av_text(AVERROR(ENOMEM));
        return false;
    }
    avcodec_parameters_from_context(video_stream_->codecpar, video_);
    // Only a wish: writing the header may choose another time base for the stream, which is why
    // encode() rescales each packet.
    video_stream_->time_base = video_->time_base;
    video_stream_->avg_frame_rate = video_->framerate;
    avcodec_parameters_from_context(audio_stream_->codecpar, audio_);
    audio_stream_->time_base = audio_->time_base;

    picture_->format = video_->pix_fmt;
    picture_->width = video_->width;
    picture_->height = video_->height;
    samples_->format = audio_->sample_fmt;
    samples_->sample_rate = audio_->sample_rate;
    // The encoder sets its frame size when it is opened. Format, size and layout must all be in
    // place before av_frame_get_buffer, which works out the allocation from them.
    samples_->nb_samples = audio_->frame_size;
    av_channel_layout_copy(&samples_->ch_layout, &audio_->ch_layout);
    if ((err = av_frame_get_buffer(picture_, 0)) < 0 ||
        (err = av_frame_get_buffer(samples_, 0)) < 0) {
        error = "cannot write " + name_ + ": " + av_text(err);
        return false;
    }

    // Everything from here to the header call must be set before it: the header is written through
    // `pb`, and the muxer reopens its output through the two callbacks, which find the file in
    // `opaque`.
    format_->pb = output_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->opaque = &io_;
    format_->io_open = open_read_back;
    format_->io_close2 = close_read_back;
    AVDictionary* options = nullptr;
    // Matroska's index is at the end, read by seeking: only the MP4 family moves its own.
    if (container != VideoContainer::matroska) av_dict_set(&options, "movflags", "+faststart", 0);
    err = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (err < 0) {
        failed(err);
        error = error_;
        return false;
    }
    return true;
}

void FileEncoder::convert(const Framebuffer::Pixels& screen) {
    const int y_stride = picture_->linesize[0];
    for (int r = 0; r < video_height; ++r) {
        std::uint8_t* y = picture_->data[0] + r * y_stride;
        // Neighbouring picture rows often come from the same game row; the finished row above is
        // then copied. The step is the stride and not the width, because FFmpeg may pad its rows.
        if (r > 0 && source_row_[r] == source_row_[r - 1]) {
            std::memcpy(y, y - y_stride, video_width);
            continue;
        }
        const std::uint8_t* src = screen.data() + source_row_[r] * screen_width;
        // Each game pixel fills two columns. The mask keeps any byte of the screen within the 16
        // entries of the table.
        for (int x = 0; x < screen_width; ++x) y[2 * x] = y[2 * x + 1] = luma_[src[x] & 15];
    }
    // Each chroma sample covers one game pixel's two columns and two rows of the picture.
    for (int r = 0; r < video_height / 2; ++r) {
        // The two picture rows under one chroma row may come from different game rows, and the
        // table then gives the average of their colours. When both come from the same row, the
        // entry is [c][c], the colour's own value.
        const std::uint8_t* a = screen.data() + source_row_[2 * r] * screen_width;
        const std::uint8_t* b = screen.data() + source_row_[2 * r + 1] * screen_width;
        std::uint8_t* u = picture_->data[1] + r * picture_->linesize[1];
        std::uint8_t* v = picture_->data[2] + r * picture_->linesize[2];
        for (int x = 0; x < screen_width; ++x) {
            u[x] = cb_[a[x] & 15][b[x] & 15];
            v[x] = cr_[a[x] & 15][b[x] & 15];
        }
    }
}

// One frame in may give no packet, one or several, so packets are taken until the encoder asks for
// more input. A null frame starts the drain: the encoder gives up what it still holds and then
// reports the end, which is success here too.
bool FileEncoder::encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int err = avcodec_send_frame(codec, frame);
    if (err < 0) return failed(err);
    for (;;) {
        err = avcodec_receive_packet(codec, packet_);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
        if (err < 0) return failed(err);
        // Goes from the encoder's ticks to the stream's. With 1/60 s ticks and a stream at 1/15360
        // s, picture 3 moves from 3 to 768.
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // The muxer may hold packets back to put pictures and sound in order of time. It takes
        // over the packet's data and leaves `packet_` blank, ready for the next round.
        err = av_interleaved_write_frame(format_, packet_);
        if (err < 0) return failed(err);
    }
}

bool FileEncoder::picture(const Framebuffer::Pixels& screen) {
    if (!error_.empty()) return false;
    // The encoder may still hold the last picture: a copy of it then, which keeps its pixels.
    const int err = av_frame_make_writable(picture_);
    if (err < 0) return failed(err);
    // An unchanged screen skips the conversion but is still sent, since every refresh needs its
    // own frame. `have_last_` covers the first call, where `last_` is all zeros and a screen equal
    // to it would otherwise go out unconverted.
    if (!have_last_ || screen != last_) {
        convert(screen);
        last_ = screen;
        have_last_ = true;
    }
    picture_->pts = pictures_++;
    return encode(video_, video_stream_, picture_);
}

// Sends the first `count` samples of `pending_`, which must hold that many, and no more than the
// encoder's frame size. A shorter count is only for the last frame: it lowers the frame's
// nb_samples, and a later copy made by av_frame_make_writable would be sized by that.
bool FileEncoder::encode_sound(int count) {
    const int err = av_frame_make_writable(samples_);
    if (err < 0) return failed(err);
    samples_->nb_samples = count;
    std::memcpy(samples_->data[0], pending_.data(), sizeof(float) * count);
    pending_.erase(pending_.begin(), pending_.begin() + count);
    // Stamped with the samples sent before this frame: with 1024 to a frame, 0, then 1024, then
    // 2048.
    samples_->pts = samples_sent_;
    samples_sent_ += count;
    return encode(audio_, audio_stream_, samples_);
}

// Blocks of any length are accepted, and less than one encoder frame stays behind for the next
// call. With frames of 1024 and nothing pending, a block of 4096 goes out as four frames.
bool FileEncoder::sound(const float* samples, int count) {
    if (!error_.empty()) return false;
    pending_.insert(pending_.end(), samples, samples + count);
    while (static_cast<int>(pending_.size()) >= audio_->frame_size)
        if (!encode_sound(audio_->frame_size)) return false;
    return true;
}

bool FileEncoder::finish(std::string& error) {
    // The leftover sound has to go in before the drain, as an encoder takes no frames after the
    // null one. The result needs no test here: a failure sets `error_`, which the next line
    // checks.
    if (error_.empty() && !pending_.empty()) encode_sound(static_cast<int>(pending_.size()));
    if (error_.empty() && encode(video_, video_stream_, nullptr) &&
        encode(audio_, audio_stream_, nullptr)) {
        // Both encoders must be empty by now, because the trailer completes the index of all
        // packets. For MP4 and QuickTime this is also when the index moves to the front and the
        // file is read back.
        const int err = av_write_trailer(format_);
        if (err < 0) failed(err);
        // A write can fail inside FFmpeg's buffering without the trailer call returning it; the
        // I/O context remembers it.
        if (error_.empty() && output_->error < 0) failed(output_->error);
    }
    error = error_;
    return error_.empty();
}

}  // namespace

// Null on failure, with the reason in `error`; the half-built encoder is destroyed on the way out,
// and `out` remains the caller's to close.
std::unique_ptr<VideoSink> open_video_encoder(std::FILE* out, const std::string& name,
                                              VideoContainer container, std::string& error) {
    auto encoder = std::make_unique<FileEncoder>();
    if (!encoder->open(out, name, container, error)) return nullptr;
    return encoder;
}

}  // namespace volley
