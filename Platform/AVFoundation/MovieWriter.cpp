/*
 * Encodes a test movie of flat grey frames, each a step brighter than the last, as MPEG-4 video in
 * an MP4 file. Frames go to the encoder one by one, and a drain step moves finished packets into
 * the file.
 */
#include "Platform/AVFoundation/MovieWriter.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Each step runs only while ok holds, and all paths after the container is allocated reach the
// shared cleanup at the end.
bool AVStandInWriteGreyMovie(const std::string& path, int width, int height, int frames, int rate, std::string& error)
{
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0)
    {
        error = "no MP4 writer";
        return false;
    }
    // No version or time stamps in the file: the same movie gives the same bytes.
    format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = encoder != nullptr;
    AVStream* stream = ok ? avformat_new_stream(format, nullptr) : nullptr;
    ok = ok && stream != nullptr;
    if (ok)
    {
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = AVRational{1, rate};
        encoder->framerate = AVRational{rate, 1};
        encoder->gop_size = 4;
        encoder->bit_rate = 400000;
        encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        // MP4 keeps the codec's setup data in the file header, so the flag must be set before the
        // encoder is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(encoder, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
        stream->time_base = encoder->time_base;
    }
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0)
        {
            packet->duration = 1; // one frame: the movie lasts frames / rate seconds
            // Writing the header may change the stream's time base. With rate 10 and a stream base
            // of 1/10240, frame 3 moves from 3 to 3072.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int k = 0; ok && k < frames; ++k)
    {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        // Luma starts at 16 and rises by 16, so frame 3 has 64; chroma 128 means no colour. Rows
        // are filled singly because linesize may exceed the width.
        for (int plane = 0; ok && plane < 3; ++plane)
        {
            const int rows = plane == 0 ? height : height / 2;
            for (int y = 0; y < rows; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], plane == 0 ? 16 + 16 * k : 128,
                            static_cast<size_t>(plane == 0 ? width : width / 2));
        }
        frame->pts = k;
        ok = ok && avcodec_send_frame(encoder, frame) >= 0;
        av_frame_unref(frame);
        drain();
    }
    if (ok)
    {
        // A null frame makes the encoder release what it still holds, which must be written before
        // the trailer.
        avcodec_send_frame(encoder, nullptr);
        drain();
        av_write_trailer(format);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format->pb != nullptr)
        avio_closep(&format->pb);
    avformat_free_context(format);
    if (!ok)
        error = "the movie " + path + " could not be written";
    return ok;
}
