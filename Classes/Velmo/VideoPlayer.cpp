/*
 * Loads a movie, brings an AVPlayer to readiness and then plays it into a view or hands out
 * decoded frames as textures. LoadVideo leads through PrepareAsset to two observers, one for the
 * player's current item and one for the item's status, and playback is refused until both have
 * reported. For textures, an AVAssetReader decodes the same file beside the AVPlayer, and
 * CurFrameTexture pulls samples until they pass the player's clock. The delegate hears of
 * readiness, the end and errors, and may unload the player inside such a call, so code after a
 * callback must not rely on members still being set.
 */
#include "Classes/Velmo/VideoPlayer.h"

#include <cmath>
#include <cstdio>

// One flag for all players: the first CurFrameTexture call that has a reader clears it, whichever
// player that is.
bool AudioRouteChangedFlag = false;

VideoPlayerDelegate::~VideoPlayerDelegate() = default;

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer()
{
    UnloadPlayer();
}

// Textures need an AVAssetReader, which works on local files. PrepareReader repeats this check and
// reports an error for other URLs.
bool VideoPlayer::CanPlayToTexture(const std::string& url)
{
    return URLIsFileURL(url);
}

// True when video and screen have nearly the same aspect ratio. Both sides are scaled by v / s and
// must round up to themselves: 1280x720 on 1334x750 gives about 1279.4 and 719.6, which become
// 1280 and 720, so true. 1920x1080 on 1024x768 gives 2560 for the width, so false. Empty sizes are
// turned away first, which also keeps the divisions from zero.
bool VideoPlayer::CheckScalingModeAspectFill(CGSize videoSize, CGSize screenSize)
{
    const double w = videoSize.width, h = videoSize.height;
    const double screenWidth = screenSize.width, screenHeight = screenSize.height;
    if (w <= 0 || h <= 0 || screenSize.width <= 0 || screenSize.height <= 0)
        return false;
    const double s = screenWidth / screenHeight;
    const double v = w / h;
    return w == std::ceil(static_cast<float>(w * v / s)) && h == std::ceil(static_cast<float>(h * v / s));
}

// True only says that an asset was made. Later failures arrive through the delegate's
// OnPlayerError, success through OnPlayerReady.
bool VideoPlayer::LoadVideo(const std::string& url)
{
    AVURLAssetRef asset = AVURLAsset::AssetWithURL(url);
    if (!asset)
        return false;
    // The stand-in finishes key loading on the calling (main) thread.
    asset->LoadValuesAsynchronously({"tracks", "playable"}, [this, asset] { PrepareAsset(asset); });
    return true;
}

void VideoPlayer::PrepareAsset(const AVURLAssetRef& asset)
{
    for (const char* key : {"tracks", "playable"})
    {
        NSError error;
        if (asset->StatusOfValue(key, &error) == AVKeyValueStatusFailed)
        {
            ReportError(error, "prepareAsset");
            return;
        }
    }
    if (!asset->IsPlayable())
    {
        ReportErrorWithString("Item cannot be played", "prepareAsset");
        return;
    }
    if (m_PlayerItem)
    {
        // The old item's observers call into this player, so they are removed before the item is
        // replaced; otherwise its end or status could be taken for the new item's.
        m_PlayerItem->ObserveStatus(nullptr);
        m_PlayerItem->ObserveDidPlayToEnd(nullptr);
        m_PlayerItem.reset();
    }
    m_PlayerItem = std::make_shared<AVPlayerItem>(asset);
    m_PlayerItem->ObserveDidPlayToEnd([this] {
        if (m_Delegate != nullptr)
            m_Delegate->OnPlayerDidFinishPlayingVideo();
    });
    // The AVPlayer and its observers are made once and kept for later movies. On the first load it
    // already holds the new item, so the code below rewinds; on later loads it swaps the item.
    if (!m_Player)
    {
        m_Player = std::make_shared<AVPlayer>(m_PlayerItem);
        m_Player->AllowsExternalPlayback = false;
        AVAudioSessionObserveRouteChange(this, [] { AudioRouteChangedFlag = true; });
        m_Player->ObserveCurrentItem([this](bool hasItem) { OnCurrentItem(hasItem); });
    }
    if (m_Player->CurrentItem() != m_PlayerItem)
        m_Player->ReplaceCurrentItem(m_PlayerItem);
    else
        m_Player->SeekToTime(kCMTimeZero);
    // Observed last, once the item belongs to the player, because an AVPlayerItem becomes ready to
    // play only when a player holds it.
    m_PlayerItem->ObserveStatus([this](int status) { OnStatus(status); });
}

// One half of the readiness test; OnStatus is the other. They may come in either order, and the
// one that finds the other's flag set calls BecomeReady.
void VideoPlayer::OnCurrentItem(bool hasItem)
{
    if (!hasItem)
        return;
    m_ItemReady = true;
    if (m_AssetReady)
        BecomeReady();
}

void VideoPlayer::OnStatus(int status)
{
    if (status == AVPlayerItemStatusReadyToPlay)
    {
        const auto& tracks = m_PlayerItem->Asset()->VideoTracks();
        if (!tracks.empty())
        {
            // A first value from the track's natural size. CurFrameTexture later replaces it with
            // the size of the decoded frame.
            m_VideoSize.width = static_cast<float>(tracks[0].naturalWidth);
            m_VideoSize.height = static_cast<float>(tracks[0].naturalHeight);
        }
        m_Duration = m_PlayerItem ? m_PlayerItem->Duration() : kCMTimeZero;
        m_AssetReady = true;
        if (m_ItemReady)
            BecomeReady();
    }
    else if (status == AVPlayerItemStatusFailed)
        ReportError(m_PlayerItem->Error(), "prepareAsset");
}

void VideoPlayer::BecomeReady()
{
    // Set before the delegate is called, so the delegate can start playback from within
    // OnPlayerReady.
    m_PlayerReady = true;
    if (m_Delegate != nullptr)
        m_Delegate->OnPlayerReady();
}

float VideoPlayer::DurationSeconds() const
{
    return m_Duration.IsValid() ? static_cast<float>(CMTimeGetSeconds(m_Duration)) : 0.0f;
}

// The reader is prepared just for textures, and playback does not start if that fails. Zeroed
// timestamps make CurFrameTexture's loop read from the first sample.
bool VideoPlayer::PlayWithPrepare(bool prepareReader)
{
    if (!m_PlayerReady || (prepareReader && !PrepareReader()))
        return false;
    m_LastFrameTimestamp = kCMTimeZero;
    m_CurFrameTimestamp = kCMTimeZero;
    m_Player->Play();
    return true;
}

bool VideoPlayer::PlayToView(VideoPlayerView& view)
{
    if (!m_PlayerReady)
        return false;
    view.player = m_Player;
    return PlayWithPrepare(false);
}

bool VideoPlayer::PlayToTexture()
{
    return PlayWithPrepare(true);
}

bool VideoPlayer::PlayVideoPlayer()
{
    return PlayWithPrepare(false);
}

bool VideoPlayer::IsPlaying() const
{
    // The ready flag is tested first because m_Player is null until a movie has been loaded. A
    // rate of 0 means paused or stopped.
    return m_PlayerReady && m_Player->Rate() != 0;
}

void VideoPlayer::Pause()
{
    if (m_PlayerReady && m_Player->Rate() != 0)
        m_Player->Pause();
}

void VideoPlayer::Resume()
{
    if (m_PlayerReady && m_Player->Rate() == 0)
        m_Player->Play();
}

void VideoPlayer::Rewind()
{
    SeekToTimestamp(kCMTimeZero);
}

void VideoPlayer::SeekTo(float seconds)
{
    // A timescale of 1 counts whole seconds, so a position such as 2.5 cannot be represented. Use
    // SeekToTimestamp for finer steps.
    SeekToTimestamp(CMTimeMakeWithSeconds(seconds, 1));
}

// Moves the player's clock and the frame timestamps, not the reader, which only decodes forward.
// PrepareReader is what starts decoding from the beginning again.
void VideoPlayer::SeekToTimestamp(const CMTime& time)
{
    if (m_Player)
        m_Player->SeekToTime(time);
    m_LastFrameTimestamp = time;
    m_CurFrameTimestamp = time;
}

bool VideoPlayer::PrepareReader()
{
    if (!m_PlayerReady)
        return false;
    // An AVAssetReader cannot be restarted, so each texture playback cancels the old one and makes
    // a new one.
    CleanupAssetReader();
    const AVURLAssetRef& asset = m_PlayerItem->Asset();
    if (!URLIsFileURL(asset->URL()))
    {
        ReportErrorWithString("non-file url. no video to texture.", "prepareReader");
        return false;
    }
    m_Reader = std::make_unique<AVAssetReader>(asset);
    if (m_Reader->HasError())
    {
        // Copied, because ReportError calls the delegate, which may unload this player and destroy
        // the reader along with its error.
        const NSError error = m_Reader->Error();
        ReportError(error, "prepareReader");
        if (!m_Reader)
            return false;
    }
    m_Reader->SetTimeRange(kCMTimeZero, m_Duration);
    if (!m_Reader->CanAddVideoOutput())
    {
        ReportErrorWithString("canAddOutput returned false", "prepareReader");
        return false;
    }
    // The output has to be added before StartReading; AVAssetReader accepts none afterwards.
    m_Reader->AddVideoOutput(kCVPixelFormatType_32BGRA);
    m_VideoOut = true;
    if (!m_Reader->StartReading())
    {
        const NSError error = m_Reader->Error();
        ReportError(error, "prepareReader");
        return false;
    }
    CleanupCVTextureCache();
    CMVideoSamplingInit(&m_VideoSampling);
    m_TexturedFrames = 0;
    return true;
}

intptr_t VideoPlayer::CurFrameTexture()
{
    if (!m_Reader)
        return 0;
    // Reaching the end tells the delegate, which may unload this player.
    const AVPlayerRef player = m_Player;
    const CMTime now = player ? player->CurrentTime() : kCMTimeZero;
    if (!m_Reader)
        return 0;
    intptr_t texture = CMVideoSamplingLastTexture(&m_VideoSampling);
    // A route change stops the audio; restart a stopped playback once for it.
    if (AudioRouteChangedFlag && m_Player && m_Player->Rate() == 0)
        m_Player->SetRate(1);
    AudioRouteChangedFlag = false;
    // Nothing to decode when the clock has not moved since the last call or the reader has stopped
    // reading.
    if (CMTimeCompare(now, m_CurTime) == 0 || m_Reader->Status() != AVAssetReaderStatusReading)
        return texture;
    m_CurTime = now;
    // Skips samples until one lies after the clock. With frames at 0, 40 and 80 ms and the clock
    // at 50, all three are read and the one at 80 is shown; at 70 the loop does not run, and the
    // check after it returns the same texture.
    while (m_Reader->Status() == AVAssetReaderStatusReading && CMTimeCompare(m_CurFrameTimestamp, now) <= 0)
    {
        m_CMSampleBuffer = m_Reader->CopyNextSampleBuffer();
        if (!m_CMSampleBuffer)
        {
            CleanupCVTextureCache();
            // A damaged movie ends the playback with its error.
            if (m_Reader->Status() == AVAssetReaderStatusFailed)
            {
                const NSError error = m_Reader->Error(); // the delegate may unload the reader
                ReportError(error, "curFrameTexture");
            }
            return 0;
        }
        m_CurFrameTimestamp = m_CMSampleBuffer->presentationTime;
    }
    if (CMTimeCompare(m_LastFrameTimestamp, m_CurFrameTimestamp) >= 0)
        return texture;
    m_LastFrameTimestamp = m_CurFrameTimestamp;
    size_t width = 0, height = 0;
    texture = CMVideoSamplingTextureFromSampleBuffer(&m_VideoSampling, m_CMSampleBuffer, &width, &height);
    m_VideoSize.width = static_cast<float>(width);
    m_VideoSize.height = static_cast<float>(height);
    ++m_TexturedFrames;
    return texture;
}

// Builds one entry per audio track, with track numbers counted from 1: two tracks at 0.5 give {1,
// 0.5} and {2, 0.5}. The volume is passed on without a range check.
bool VideoPlayer::SetAudioVolume(float volume)
{
    if (!m_PlayerReady)
        return false;
    std::vector<AVAudioMixInput> mix;
    for (int track = 0; track < m_PlayerItem->Asset()->AudioTrackCount(); ++track)
        mix.push_back({track + 1, volume});
    m_PlayerItem->SetAudioMix(std::move(mix));
    return true;
}

void VideoPlayer::CleanupCVTextureCache()
{
    m_CMSampleBuffer.reset();
    CMVideoSamplingRelease(&m_VideoSampling);
}

void VideoPlayer::CleanupAssetReader()
{
    if (m_Reader)
        m_Reader->CancelReading();
    m_Reader.reset();
    m_VideoOut = false;
}

// Observers go first, because their callbacks hold this object and neither the pause nor the
// release should reach it.
void VideoPlayer::CleanupPlayer()
{
    AVAudioSessionStopObserving(this);
    if (m_PlayerItem)
    {
        m_PlayerItem->ObserveStatus(nullptr);
        m_PlayerItem->ObserveDidPlayToEnd(nullptr);
    }
    if (m_Player)
    {
        m_Player->ObserveCurrentItem(nullptr);
        m_Player->Pause();
    }
    m_Player.reset();
    m_PlayerItem.reset();
}

// Works in any state, also before a load or twice in a row, since the reader and player steps test
// their pointers. The delegate and the count of textured frames are kept.
void VideoPlayer::UnloadPlayer()
{
    CleanupCVTextureCache();
    CleanupAssetReader();
    CleanupPlayer();
    m_VideoSize = {0, 0};
    m_Duration = m_CurTime = m_CurFrameTimestamp = m_LastFrameTimestamp = kCMTimeZero;
    m_PlayerReady = m_AssetReady = m_ItemReady = false;
}

// Prints the error, then tells the delegate as the last step, so nothing here touches a member
// after a possible unload.
void VideoPlayer::ReportError(const NSError& error, const char* category)
{
    std::printf("[%s]Error: %s\n", category, error.localizedDescription.c_str());
    if (!error.localizedFailureReason.empty())
        std::printf("%s\n", error.localizedFailureReason.c_str());
    if (m_Delegate != nullptr)
        m_Delegate->OnPlayerError(&error);
}

void VideoPlayer::ReportErrorWithString(const char* text, const char* category)
{
    std::printf("[%s]Error: %s\n", category, text);
    if (m_Delegate != nullptr)
        m_Delegate->OnPlayerError(nullptr);
}
