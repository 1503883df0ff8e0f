/*
 * Plays, reads and captures movies on top of FFmpeg. A file path goes through OpenedMovie, which
 * asset loading uses to collect tracks and duration and the reader uses to decode frames. An asset
 * has to be loaded before an item is made from it, since the item takes its status from the asset
 * at construction. Players run no timer: their time is worked out from a clock when asked, and the
 * end is noticed in that same call. The clock, authorization status, accepted presets and route
 * observers are globals without locks.
 */
#include "Platform/AVFoundation/AVFoundation.h"

#include <chrono>
#include <cmath>
#include <map>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "Runtime/Base/RegularFileOpen.h"

// Timescale 1 makes this zero valid, unlike a default CMTime, whose timescale of 0 marks it
// invalid.
const CMTime kCMTimeZero = {0, 1};
const char* const AVCaptureSessionPreset352x288 = "AVCaptureSessionPreset352x288";
const char* const AVCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
const char* const AVCaptureSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
const char* const AVCaptureSessionPreset1920x1080 = "AVCaptureSessionPreset1920x1080";
const char* const AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

namespace
{
AVPlayerClock gClock = nullptr;
int gAuthorizationStatus = 3; // authorized
std::set<std::string> gAcceptedPresets = {AVCaptureSessionPreset352x288, AVCaptureSessionPreset640x480,
                                          AVCaptureSessionPreset1280x720, AVCaptureSessionPreset1920x1080,
                                          AVCaptureSessionPresetHigh};
// Keyed by the observer's address, so one observer holds one handler and registering again
// replaces it.
std::map<const void*, std::function<void()>> gRouteObservers;

double NowSeconds()
{
    if (gClock != nullptr)
        return gClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string AVErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// An opened movie file: its container and first video stream.
struct OpenedMovie
{
    AVFormatContext* format = nullptr;
    int videoStream = -1;
    // Also closes a container that opened but whose streams could not be read, as Open leaves it
    // set in that case.
    ~OpenedMovie()
    {
        if (format != nullptr)
            avformat_close_input(&format);
    }
    bool Open(const std::string& path, NSError& error)
    {
        // The decoder opens the file itself, blocking: a pipe in the movie's
        // place would hold the caller for ever, so only a regular file is given.
        int openError = 0;
        const RegularFileOpen kind = CheckRegularFile(path.c_str(), &openError);
        if (kind != RegularFileOpen::Opened)
        {
            error.localizedDescription = "The file could not be opened: " + path + " " + DescribeRegularFileOpen(kind, openError);
            return false;
        }
        // On failure FFmpeg frees the context itself, so there is nothing left to close.
        int status = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (status < 0)
        {
            error.localizedDescription = "The file could not be opened: " + AVErrorText(status);
            format = nullptr;
            return false;
        }
        status = avformat_find_stream_info(format, nullptr);
        if (status < 0)
        {
            error.localizedDescription = "The file holds no readable streams: " + AVErrorText(status);
            return false;
        }
        // A negative result means no video stream. Open still succeeds then, because a movie with
        // sound alone can be playable; code that needs frames must check videoStream first.
        videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        return true;
    }
};
}

CMTime CMTimeMake(int64_t value, int32_t timescale)
{
    return {value, timescale};
}

// Rounds to the nearest tick instead of cutting off: 0.0333 s at 600 is 19.98 ticks and becomes
// 20/600.
CMTime CMTimeMakeWithSeconds(double seconds, int32_t timescale)
{
    return {static_cast<int64_t>(std::llround(seconds * timescale)), timescale};
}

double CMTimeGetSeconds(const CMTime& time)
{
    return time.IsValid() ? static_cast<double>(time.value) / time.timescale : 0;
}

// Comparing products avoids the rounding of a division. For 1/3 against 333333/1000000 the
// products are 1000000 and 999999, so the result is 1. An invalid time is given timescale 1, which
// avoids multiplying the other side by zero.
int CMTimeCompare(const CMTime& a, const CMTime& b)
{
    // Exact: cross-multiplied in 128 bits.
    const __int128 left = static_cast<__int128>(a.value) * (b.IsValid() ? b.timescale : 1);
    const __int128 right = static_cast<__int128>(b.value) * (a.IsValid() ? a.timescale : 1);
    return left < right ? -1 : left > right ? 1 : 0;
}

bool URLIsFileURL(const std::string& url)
{
    if (url.rfind("file://", 0) == 0)
        return true;
    return !url.empty() && url.find("://") == std::string::npos;
}

std::string URLPath(const std::string& url)
{
    return url.rfind("file://", 0) == 0 ? url.substr(7) : url;
}

// --- Assets

std::shared_ptr<AVURLAsset> AVURLAsset::AssetWithURL(const std::string& url)
{
    if (url.empty())
        return nullptr;
    auto asset = std::make_shared<AVURLAsset>();
    asset->m_URL = url;
    return asset;
}

// Runs synchronously: the file is probed and the handler called before this returns. The keys are
// ignored, as one probe fills in everything. m_Loaded is set before the probe, so later calls just
// run their handler; tracks are not added twice and a failed load is not tried again.
void AVURLAsset::LoadValuesAsynchronously(const std::vector<std::string>&, std::function<void()> handler)
{
    if (!m_Loaded)
    {
        m_Loaded = true;
        OpenedMovie movie;
        if (!URLIsFileURL(m_URL))
        {
            m_Failed = true;
            m_Error.localizedDescription = "Only local files can be played here";
        }
        else if (!movie.Open(URLPath(m_URL), m_Error))
            m_Failed = true;
        else
        {
            for (unsigned i = 0; i < movie.format->nb_streams; ++i)
            {
                const AVCodecParameters* parameters = movie.format->streams[i]->codecpar;
                if (parameters->codec_type == AVMEDIA_TYPE_VIDEO)
                    m_VideoTracks.push_back({parameters->width, parameters->height});
                else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO)
                    ++m_AudioTracks;
            }
            m_Playable = !m_VideoTracks.empty() || m_AudioTracks > 0;
            // The container's duration is preferred and counts in AV_TIME_BASE units,
            // microseconds: 2500000 is 2.5 s. Otherwise the video stream's own ticks are
            // converted: 30720 ticks of 1/15360 s are 2 s, stored as 1200/600. With neither, the
            // duration is zero, which CurrentTime takes as having no end to reach.
            if (movie.format->duration > 0)
                m_Duration = CMTimeMake(movie.format->duration, AV_TIME_BASE);
            else if (movie.videoStream >= 0 && movie.format->streams[movie.videoStream]->duration > 0)
            {
                const AVStream* stream = movie.format->streams[movie.videoStream];
                m_Duration = CMTimeMakeWithSeconds(static_cast<double>(stream->duration) * av_q2d(stream->time_base), 600);
            }
            else
                m_Duration = kCMTimeZero;
        }
    }
    if (handler)
        handler();
}

// The key makes no difference: a failed probe fails them all. The error is written on failure
// alone, so a caller's NSError is otherwise left as it was.
int AVURLAsset::StatusOfValue(const std::string&, NSError* error) const
{
    if (m_Failed && error != nullptr)
        *error = m_Error;
    return m_Failed ? AVKeyValueStatusFailed : AVKeyValueStatusLoaded;
}

// Playability is read once, here, so an item made before its asset has loaded stays failed even if
// the load succeeds later.
AVPlayerItem::AVPlayerItem(AVURLAssetRef asset) : m_Asset(std::move(asset))
{
    m_Status = m_Asset && m_Asset->IsPlayable() ? AVPlayerItemStatusReadyToPlay : AVPlayerItemStatusFailed;
    if (m_Status == AVPlayerItemStatusFailed)
        m_Error.localizedDescription = "The item cannot be played";
}

// The status does not change after construction, so the observer is told once and not kept.
void AVPlayerItem::ObserveStatus(std::function<void(int)> observer)
{
    if (observer)
        observer(m_Status);
}

void AVPlayerItem::ObserveDidPlayToEnd(std::function<void()> observer)
{
    m_DidPlayToEnd = std::move(observer);
}

void AVPlayerItem::NotifyDidPlayToEnd()
{
    if (m_DidPlayToEnd)
        m_DidPlayToEnd();
}

// Players store readings of the clock in use at the time, so change it before they start;
// differences between two unrelated clocks would make their time jump.
void AVPlayerStandInSetClock(AVPlayerClock clock)
{
    gClock = clock;
}

AVPlayer::AVPlayer(AVPlayerItemRef item) : m_Item(std::move(item)) {}

// The rate is kept, so a playing player goes on with the new item from 0. The position is reset
// before the observer runs, so it sees the new item's state.
void AVPlayer::ReplaceCurrentItem(AVPlayerItemRef item)
{
    m_Item = std::move(item);
    m_BaseSeconds = 0;
    m_ClockAtBase = NowSeconds();
    m_EndTold = false;
    if (m_CurrentItemObserver)
        m_CurrentItemObserver(m_Item != nullptr);
}

void AVPlayer::ObserveCurrentItem(std::function<void(bool)> observer)
{
    m_CurrentItemObserver = std::move(observer);
    if (m_CurrentItemObserver)
        m_CurrentItemObserver(m_Item != nullptr);
}

// Playback time is the base plus the clock time since then, scaled by the rate. With base 4, clock
// at base 10, rate 1 and clock now 13, it is 7. At rate 0 the clock has no effect, which is why a
// new player can leave m_ClockAtBase at 0.
double AVPlayer::Elapsed() const
{
    return m_BaseSeconds + (NowSeconds() - m_ClockAtBase) * m_Rate;
}

void AVPlayer::SetRate(float rate)
{
    // The time so far must be banked under the old rate before m_Rate changes; otherwise the new
    // rate would apply to the past as well, and pausing would jump back to the old base.
    m_BaseSeconds = Elapsed();
    m_ClockAtBase = NowSeconds();
    m_Rate = rate;
}

// The end is detected here and nowhere else, so the end observer depends on somebody polling this
// method.
CMTime AVPlayer::CurrentTime()
{
    if (!m_Item)
        return kCMTimeZero;
    double seconds = Elapsed();
    const double duration = CMTimeGetSeconds(m_Item->Duration());
    if (duration > 0 && seconds >= duration)
    {
        seconds = duration;
        // Pins the player to the end at rate 0, so later calls return the duration instead of
        // running past it.
        m_BaseSeconds = duration;
        m_ClockAtBase = NowSeconds();
        m_Rate = 0;
        if (!m_EndTold)
        {
            // Set before the call, so an observer that asks for the time again does not get told
            // twice. After the call just the local seconds is used, since the observer may have
            // released the player.
            m_EndTold = true;
            const AVPlayerItemRef item = m_Item; // the observer may replace it
            item->NotifyDidPlayToEnd();
        }
    }
    return CMTimeMakeWithSeconds(seconds, 600);
}

// The rate is kept, so a player stopped at its end needs Play again after seeking back. Clearing
// m_EndTold lets the end be told once more. An invalid time seeks to 0.
void AVPlayer::SeekToTime(const CMTime& time)
{
    m_BaseSeconds = CMTimeGetSeconds(time);
    m_ClockAtBase = NowSeconds();
    m_EndTold = false;
}

void AVAudioSessionObserveRouteChange(const void* observer, std::function<void()> handler)
{
    gRouteObservers[observer] = std::move(handler);
}

void AVAudioSessionStopObserving(const void* observer)
{
    gRouteObservers.erase(observer);
}

void AVAudioSessionPostRouteChange()
{
    // Iterates over a copy, because a handler may add or remove observers and erasing the current
    // entry would invalidate the loop's iterator.
    const auto observers = gRouteObservers;
    for (const auto& entry : observers)
        entry.second();
}

// --- Frame reading

struct AVAssetReader::Decoder
{
    OpenedMovie movie;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool flushing = false;
    double timeBase = 0;
    // The codec goes first; the container is closed afterwards by the movie member's own
    // destructor. These free functions accept null, so a reader that was never started is fine
    // too.
    ~Decoder()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

AVAssetReader::AVAssetReader(const AVURLAssetRef& asset) : m_Decoder(std::make_unique<Decoder>())
{
    if (!asset || !URLIsFileURL(asset->URL()))
    {
        m_Error.localizedDescription = "Only local files can be read";
        m_Status = AVAssetReaderStatusFailed;
        return;
    }
    if (!m_Decoder->movie.Open(URLPath(asset->URL()), m_Error))
        m_Status = AVAssetReaderStatusFailed;
}

// Defined here because the unique_ptr needs the complete Decoder type to delete it.
AVAssetReader::~AVAssetReader() = default;

void AVAssetReader::SetTimeRange(const CMTime&, const CMTime&)
{
    // The whole movie is read: the player asks for the range of its duration.
}

bool AVAssetReader::CanAddVideoOutput() const
{
    return m_Status != AVAssetReaderStatusFailed && m_Decoder->movie.videoStream >= 0;
}

void AVAssetReader::AddVideoOutput(uint32_t)
{
    m_HasOutput = CanAddVideoOutput();
}

// Works once per reader: the status must still be Unknown, and a second call turns the reader to
// failed. An error already set by opening is kept, as it tells more than the general one.
bool AVAssetReader::StartReading()
{
    if (!m_HasOutput || m_Status != AVAssetReaderStatusUnknown)
    {
        if (m_Error.localizedDescription.empty())
            m_Error.localizedDescription = "The reader cannot start";
        m_Status = AVAssetReaderStatusFailed;
        return false;
    }
    Decoder& d = *m_Decoder;
    const AVStream* stream = d.movie.format->streams[d.movie.videoStream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    d.codec = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (d.codec == nullptr || avcodec_parameters_to_context(d.codec, stream->codecpar) < 0 ||
        avcodec_open2(d.codec, codec, nullptr) < 0)
    {
        m_Error.localizedDescription = "The video track cannot be decoded";
        m_Status = AVAssetReaderStatusFailed;
        return false;
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.timeBase = av_q2d(stream->time_base);
    m_Status = AVAssetReaderStatusReading;
    return true;
}

void AVAssetReader::CancelReading()
{
    if (m_Status == AVAssetReaderStatusReading)
        m_Status = AVAssetReaderStatusCancelled;
}

// Pulls until one frame is ready: ask the decoder first, and feed it another packet when it
// answers EAGAIN. One packet need not give one frame, since decoders may hold frames back for
// reordering.
CMSampleBufferRef AVAssetReader::CopyNextSampleBuffer()
{
    if (m_Status != AVAssetReaderStatusReading)
        return nullptr;
    Decoder& d = *m_Decoder;
    for (;;)
    {
        int status = avcodec_receive_frame(d.codec, d.frame);
        if (status == 0)
        {
            const int width = d.frame->width, height = d.frame->height;
            if (width <= 0 || height <= 0)
                continue;
            // Reuses the scaler while size and format stay the same and rebuilds it when they
            // change mid-stream. Source and target sizes are equal, so just the pixel format is
            // converted.
            d.scaler = sws_getCachedContext(d.scaler, width, height, static_cast<AVPixelFormat>(d.frame->format), width,
                                            height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            CVPixelBufferAttributes attributes;
            attributes.pixelFormat = kCVPixelFormatType_32BGRA;
            attributes.width = width;
            attributes.height = height;
            attributes.openGLESCompatible = true;
            CVPixelBufferRef pixels;
            if (d.scaler == nullptr || CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, attributes, &pixels) != kCVReturnSuccess)
            {
                m_Error.localizedDescription = "A frame could not be converted";
                m_Status = AVAssetReaderStatusFailed;
                return nullptr;
            }
            uint8_t* planes[4] = {pixels->bytes.data(), nullptr, nullptr, nullptr};
            // BGRA is a single plane of 4 bytes per pixel, so a 320 pixel wide row takes 1280
            // bytes.
            int strides[4] = {width * 4, 0, 0, 0};
            sws_scale(d.scaler, d.frame->data, d.frame->linesize, 0, height, planes, strides);
            const int64_t pts = d.frame->best_effort_timestamp != AV_NOPTS_VALUE ? d.frame->best_effort_timestamp : d.frame->pts;
            auto sample = std::make_shared<CMSampleBuffer>();
            sample->imageBuffer = pixels;
            // Ticks become seconds through timeBase: 512 ticks of 1/15360 s are stored as
            // 20000/600000. A frame without any timestamp gets time 0.
            sample->presentationTime = CMTimeMakeWithSeconds(pts != AV_NOPTS_VALUE ? pts * d.timeBase : 0, 600000);
            av_frame_unref(d.frame);
            return sample;
        }
        if (status == AVERROR_EOF)
        {
            m_Status = AVAssetReaderStatusCompleted;
            return nullptr;
        }
        if (status != AVERROR(EAGAIN))
            break;
        if (d.flushing)
        {
            m_Status = AVAssetReaderStatusCompleted;
            return nullptr;
        }
        status = av_read_frame(d.movie.format, d.packet);
        if (status == AVERROR_EOF)
        {
            // A null packet switches the decoder to draining, so the frames it still holds come
            // out before it reports the end.
            d.flushing = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (status < 0)
        {
            m_Error.localizedDescription = "The movie could not be read: " + AVErrorText(status);
            m_Status = AVAssetReaderStatusFailed;
            return nullptr;
        }
        // Packets of other streams are dropped. Every packet read is unreferenced below, sent or
        // not, or its data would leak.
        if (d.packet->stream_index == d.movie.videoStream)
            status = avcodec_send_packet(d.codec, d.packet);
        av_packet_unref(d.packet);
        if (status < 0 && status != AVERROR(EAGAIN))
            break;
    }
    m_Error.localizedDescription = "The movie is damaged";
    m_Status = AVAssetReaderStatusFailed;
    return nullptr;
}

// --- Capture

AVCaptureDeviceInputRef AVCaptureDeviceInputWithDevice(const AVCaptureDeviceRef& device, NSError* error)
{
    if (!device || !device->inputCanBeMade)
    {
        if (error != nullptr)
            error->localizedDescription = "The device cannot be opened";
        return nullptr;
    }
    auto input = std::make_shared<AVCaptureDeviceInput>();
    input->device = device;
    return input;
}

void AVCaptureSession::StandInSetAcceptedPresets(std::set<std::string> presets)
{
    gAcceptedPresets = std::move(presets);
}

// Matches by text, not by pointer. Null is refused first, since a std::string cannot be built from
// it.
bool AVCaptureSession::CanSetSessionPreset(const char* preset) const
{
    return preset != nullptr && gAcceptedPresets.count(preset) != 0;
}

// True means the delegate was called, synchronously, before this returned.
bool AVCaptureSession::StandInDeliverFrame(const CMSampleBufferRef& frame)
{
    if (!m_Running || !m_Output || !m_Output->delegate)
        return false;
    m_Output->delegate(frame);
    return true;
}

int AVCaptureAuthorizationStatusForVideo()
{
    return gAuthorizationStatus;
}

void AVCaptureStandInSetAuthorizationStatus(int status)
{
    gAuthorizationStatus = status;
}
