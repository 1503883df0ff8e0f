#pragma once
// A movie player over the media framework that plays into a view or decodes
// frames for use as a texture (one texture request per rendered frame).
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/Velmo/CMVideoSampling.h"
#include "Platform/AVFoundation/AVFoundation.h"
#include "Platform/UIKit/UIView.h"

class VideoPlayerDelegate
{
public:
    virtual ~VideoPlayerDelegate();
    virtual void OnPlayerReady() = 0;
    virtual void OnPlayerDidFinishPlayingVideo() = 0;
    virtual void OnPlayerError(const NSError* error) = 0; // null: the text was printed only
};

struct VideoPlayerView
{
    AVPlayerRef player;
};

class VideoPlayer
{
public:
    VideoPlayer();
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    static bool CanPlayToTexture(const std::string& url);
    static bool CheckScalingModeAspectFill(CGSize videoSize, CGSize screenSize);

    void SetDelegate(VideoPlayerDelegate* delegate) { m_Delegate = delegate; } // not owned
    const AVPlayerRef& Player() const { return m_Player; }

    bool LoadVideo(const std::string& url);
    bool ReadyToPlay() const { return m_PlayerReady; }
    CGSize VideoSize() const { return m_VideoSize; }
    CMTime Duration() const { return m_Duration; }
    float DurationSeconds() const;
    bool PlayToView(VideoPlayerView& view);
    bool PlayToTexture();
    bool PlayVideoPlayer();
    bool IsPlaying() const;
    void Pause();
    void Resume();
    void Rewind();
    void SeekTo(float seconds);
    void SeekToTimestamp(const CMTime& time);
    // Called once per rendered frame: the texture of the first decoded frame
    // whose presentation time lies after the playback time; 0 without reader
    // or once the reader ran dry or failed.
    intptr_t CurFrameTexture();
    bool SetAudioVolume(float volume);
    void UnloadPlayer();

    // Frames turned into textures since the reader was prepared, and the
    // pixel buffer of the last one (headless checks read them).
    int TexturedFrameCount() const { return m_TexturedFrames; }
    const CVPixelBufferRef& LastFramePixels() const { return m_VideoSampling.cvImageBuffer; }
    CMTime LastFrameTimestamp() const { return m_LastFrameTimestamp; }

private:
    void PrepareAsset(const AVURLAssetRef& asset);
    void OnStatus(int status);
    void OnCurrentItem(bool hasItem);
    void BecomeReady();
    bool PlayWithPrepare(bool prepareReader);
    bool PrepareReader();
    void CleanupCVTextureCache();
    void CleanupAssetReader();
    void CleanupPlayer();
    void ReportError(const NSError& error, const char* category);
    void ReportErrorWithString(const char* text, const char* category);

    VideoPlayerDelegate* m_Delegate = nullptr;
    AVPlayerItemRef m_PlayerItem;
    AVPlayerRef m_Player;
    std::unique_ptr<AVAssetReader> m_Reader;
    bool m_VideoOut = false;
    CMSampleBufferRef m_CMSampleBuffer;
    CMVideoSampling m_VideoSampling = {};
    CMTime m_Duration = kCMTimeZero, m_CurTime = kCMTimeZero, m_CurFrameTimestamp = kCMTimeZero,
           m_LastFrameTimestamp = kCMTimeZero;
    CGSize m_VideoSize = {0, 0};
    bool m_PlayerReady = false, m_AssetReady = false, m_ItemReady = false;
    int m_TexturedFrames = 0;
};

// Set when the audio route changes while a player exists; the texture road
// handles it once and clears it.
extern bool AudioRouteChangedFlag;
