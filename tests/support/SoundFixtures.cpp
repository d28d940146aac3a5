/*
 * Builds WAV and Ogg Vorbis files in memory as byte strings. MakeWav assembles the "fmt " body
 * first, wraps it and the samples with PutChunk, and puts the outer header in front once the
 * length of what follows is known; CounterPcm16 can supply its samples, and Samples16 turns bytes
 * back into numbers. MakeOgg feeds sines to libvorbis in pieces and passes each packet on to
 * libogg, which forms the pages.
 */
#include "support/SoundFixtures.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

void PutLe16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

void PutLe32(std::string& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

namespace {

// A size of 0 or more goes into the header in place of the body's own, so the header can disagree
// with it; the bytes written and the pad byte still follow the real body.
void PutChunk(std::string& out, const char* id, const std::string& body, int64_t size = -1)
{
    out.append(id, 4);
    PutLe32(out, static_cast<uint32_t>(size < 0 ? body.size() : size));
    out += body;
    if (body.size() & 1)
        out.push_back('\0');
}

} // namespace

std::string MakeWav(const WavSpec& s)
{
    std::string fmt;
    const uint16_t align = static_cast<uint16_t>(s.channels * s.bits / 8);
    PutLe16(fmt, s.tag);
    PutLe16(fmt, s.channels);
    PutLe32(fmt, s.rate);
    PutLe32(fmt, s.rate * align);
    PutLe16(fmt, align);
    PutLe16(fmt, s.bits);
    // cbSize counts the bytes after itself: fmtBytes 40 writes 22.
    if (s.fmtBytes >= 18)
        PutLe16(fmt, s.fmtBytes - 18);
    // Cuts as well as pads: 14 drops the bits field, 40 adds 22 bytes of 0x11.
    fmt.resize(s.fmtBytes, '\x11');

    std::string body = s.formType;
    if (s.junkBefore)
        PutChunk(body, "LIST", "INFOx");
    std::string fmtChunk;
    std::string dataChunk;
    if (!s.noFmt)
        PutChunk(fmtChunk, "fmt ", fmt);
    if (!s.noData)
        PutChunk(dataChunk, "data", s.data, s.dataSize);
    body += s.dataFirst ? dataChunk + fmtChunk : fmtChunk + dataChunk;
    std::string out;
    out += s.riffId.substr(0, 4);
    // The count leaves out the 8 bytes of id and size: 8 bytes of samples in the default layout
    // give 4 + 24 + 16 = 44.
    PutLe32(out, static_cast<uint32_t>(body.size()));
    out += body;
    return out;
}

std::string CounterPcm16(uint32_t frames, uint16_t channels, uint16_t start)
{
    std::string out;
    for (uint32_t i = 0; i < frames * channels; ++i)
        PutLe16(out, static_cast<uint16_t>(start + i));
    return out;
}

std::vector<int16_t> Samples16(const std::string& bytes)
{
    // An odd last byte is dropped.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string MakeOgg(uint32_t frames, uint16_t channels, uint32_t rate)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), 0.3f) != 0)
        std::abort();
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);

    std::string out;
    auto putPage = [&out](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushed rather than paged out, so that the first audio packet starts on a new page, as Ogg
    // Vorbis requires.
    while (ogg_stream_flush(&os, &page))
        putPage(page);

    auto drain = [&]() {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page))
                    putPage(page);
            }
        }
    };
    constexpr uint32_t kPiece = 1024;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(kPiece, frames - done);
        float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i)
            for (uint16_t c = 0; c < channels; ++c)
                buffer[c][i] = 0.5f * std::sin(static_cast<float>(done + i) * 0.05f * static_cast<float>(c + 1));
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
        done += n;
    }
    // Zero samples tell libvorbis that the sound has ended; the drain after it collects the
    // packets still held back.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    // pageout leaves a page that is not yet full inside the stream.
    while (ogg_stream_flush(&os, &page))
        putPage(page);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
