/*
 * Writes a small AVI with FFmpeg whose pictures and samples can be predicted, so that a decoder's
 * output can be compared with them. WriteAvi sets up the streams, then for each picture sends one
 * video frame and the matching stretch of sound through Encode, which moves packets from encoder
 * to file. One flag, ok, carries success: once it is false the remaining steps are skipped, but
 * the release at the end still runs.
 */
#include "support/AviWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Blue rises by 25 a picture, from 20 to 195 at k = 7. Up to k = 9 the value fits a byte; from 10
// on the cast wraps, so 270 becomes 14.
Bgr TopColour(int k) { return {static_cast<uint8_t>(20 + 25 * k), 200, 40}; }
Bgr BottomColour(int k) { return {30, static_cast<uint8_t>(230 - 25 * k), 180}; }

namespace {

// Sends one frame and writes each packet that comes out, which may be none or several. A null
// frame tells the encoder that the input is over and brings out what it still holds.
bool Encode(AVFormatContext* out, AVCodecContext* encoder, AVStream* stream, const AVFrame* frame)
{
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(encoder, packet) >= 0) {
        // The encoder counts in its own time base, and the muxer may have chosen another for the
        // stream when the header was written.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) {
            av_packet_free(&packet);
            return false;
        }
    }
    av_packet_free(&packet);
    return true;
}

} // namespace

bool WriteAvi(const std::string& path, const MovieSpec& spec, std::vector<int16_t>& sound)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0)
        return false;
    bool ok = true;
    const AVCodec* rawvideo = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    AVStream* videoStream = avformat_new_stream(out, nullptr);
    AVCodecContext* video = avcodec_alloc_context3(rawvideo);
    video->width = spec.width;
    video->height = spec.height;
    video->pix_fmt = AV_PIX_FMT_BGR24;
    // One tick is one picture, so the picture's number serves as its pts.
    video->time_base = {1, spec.fps};
    video->framerate = {spec.fps, 1};
    videoStream->time_base = video->time_base;
    ok = ok && avcodec_open2(video, rawvideo, nullptr) >= 0 &&
         avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    if (spec.sound) {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audioStream = avformat_new_stream(out, nullptr);
        audio = avcodec_alloc_context3(pcm);
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        audio->sample_rate = 44100;
        av_channel_layout_default(&audio->ch_layout, 2);
        audio->time_base = {1, 44100};
        audioStream->time_base = audio->time_base;
        ok = ok && avcodec_open2(audio, pcm, nullptr) >= 0 &&
             avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
    }
    // The header comes after both streams have their parameters, because it describes them, and
    // before any packet.
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;

    // Samples per channel for one picture, 4410 at 10 fps. The division rounds down: 24 fps gives
    // 1837.
    const int perFrame = 44100 / spec.fps;
    AVFrame* picture = av_frame_alloc();
    AVFrame* samples = av_frame_alloc();
    sound.clear();
    for (int k = 0; ok && k < spec.frames; ++k) {
        // Set again on each round, since av_frame_unref resets the fields that av_frame_get_buffer
        // needs.
        picture->format = AV_PIX_FMT_BGR24;
        picture->width = spec.width;
        picture->height = spec.height;
        ok = av_frame_get_buffer(picture, 0) >= 0;
        for (int y = 0; ok && y < spec.height; ++y) {
            const Bgr c = y < spec.height / 2 ? TopColour(k) : BottomColour(k);
            for (int x = 0; x < spec.width; ++x) {
                // Rows are linesize apart, which can be more than width * 3 because of padding.
                uint8_t* p = picture->data[0] + y * picture->linesize[0] + x * 3;
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
            }
        }
        picture->pts = k;
        ok = ok && Encode(out, video, videoStream, picture);
        av_frame_unref(picture);
        if (ok && audio) {
            samples->format = AV_SAMPLE_FMT_S16;
            samples->sample_rate = 44100;
            samples->nb_samples = perFrame;
            av_channel_layout_default(&samples->ch_layout, 2);
            ok = av_frame_get_buffer(samples, 0) >= 0;
            auto* s = reinterpret_cast<int16_t*>(samples->data[0]);
            for (int i = 0; ok && i < perFrame * 2; ++i) {
                // The counter starts at 1 and runs across both channels, then wraps as 16 bits:
                // the 32768th sample is -32768 and the 65536th is 0.
                s[i] = static_cast<int16_t>(static_cast<uint16_t>(sound.size() + 1));
                sound.push_back(s[i]);
            }
            // Counted in samples per channel, so the sound of picture 3 starts at 13230.
            samples->pts = int64_t{k} * perFrame;
            ok = ok && Encode(out, audio, audioStream, samples);
            av_frame_unref(samples);
        }
    }
    // Both encoders are emptied before the trailer, which closes the file's structure.
    ok = ok && Encode(out, video, videoStream, nullptr) && (!audio || Encode(out, audio, audioStream, nullptr));
    ok = ok && av_write_trailer(out) >= 0;
    av_frame_free(&picture);
    av_frame_free(&samples);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // Closed by hand before the context goes, as avformat_free_context does not close the file.
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}
