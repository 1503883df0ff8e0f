#pragma once
// Stand-in of the host's media framework: times, sample buffers, movie assets
// (probed from files), player items and players (their time runs on a clock
// tests can replace), frame readers that decode a movie's first video track
// into BGRA pixel buffers, and capture devices, sessions and outputs (no
// camera exists here: tests make devices and deliver frames). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/CoreVideo/CoreVideo.h"

// --- Times
struct CMTime
{
    int64_t value = 0;
    int32_t timescale = 0; // 0: not valid
    bool IsValid() const { return timescale > 0; }
};
CMTime CMTimeMake(int64_t value, int32_t timescale);
CMTime CMTimeMakeWithSeconds(double seconds, int32_t timescale);
double CMTimeGetSeconds(const CMTime& time); // 0 when not valid
int CMTimeCompare(const CMTime& a, const CMTime& b); // -1, 0, 1
extern const CMTime kCMTimeZero;

struct CMSampleBuffer
{
    CVPixelBufferRef imageBuffer;
    CMTime presentationTime;
};
typedef std::shared_ptr<CMSampleBuffer> CMSampleBufferRef;

struct NSError
{
    std::string localizedDescription;
    std::string localizedFailureReason; // empty when none
};

// --- URLs: "file://<path>" or a plain path is a file URL; anything with
// another scheme is not.
bool URLIsFileURL(const std::string& url);
std::string URLPath(const std::string& url);

// --- Assets
enum { AVKeyValueStatusLoaded = 2, AVKeyValueStatusFailed = 3 };

struct AVAssetTrack
{
    int naturalWidth = 0, naturalHeight = 0;
};

class AVURLAsset
{
public:
    // Null when the URL is empty.
    static std::shared_ptr<AVURLAsset> AssetWithURL(const std::string& url);
    const std::string& URL() const { return m_URL; }
    // Loads the keys ("tracks", "playable"); the handler runs when done.
    void LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> handler);
    int StatusOfValue(const std::string& key, NSError* error) const;
    bool IsPlayable() const { return m_Playable; }
    const std::vector<AVAssetTrack>& VideoTracks() const { return m_VideoTracks; }
    int AudioTrackCount() const { return m_AudioTracks; }
    CMTime Duration() const { return m_Duration; }

private:
    std::string m_URL;
    bool m_Loaded = false, m_Failed = false, m_Playable = false;
    NSError m_Error;
    std::vector<AVAssetTrack> m_VideoTracks;
    int m_AudioTracks = 0;
    CMTime m_Duration;
};
typedef std::shared_ptr<AVURLAsset> AVURLAssetRef;

enum { AVPlayerItemStatusUnknown = 0, AVPlayerItemStatusReadyToPlay = 1, AVPlayerItemStatusFailed = 2 };

struct AVAudioMixInput
{
    int trackID;
    float volume;
};

class AVPlayerItem
{
public:
    explicit AVPlayerItem(AVURLAssetRef asset);
    const AVURLAssetRef& Asset() const { return m_Asset; }
    int Status() const { return m_Status; }
    const NSError& Error() const { return m_Error; }
    CMTime Duration() const { return m_Asset->Duration(); }
    // Observers of "status" (told at once with the current value) and of
    // the end of playback; null removes.
    void ObserveStatus(std::function<void(int)> observer);
    void ObserveDidPlayToEnd(std::function<void()> observer);
    void NotifyDidPlayToEnd();
    void SetAudioMix(std::vector<AVAudioMixInput> mix) { m_AudioMix = std::move(mix); }

private:
    AVURLAssetRef m_Asset;
    int m_Status = AVPlayerItemStatusUnknown;
    NSError m_Error;
    std::function<void()> m_DidPlayToEnd;
    std::vector<AVAudioMixInput> m_AudioMix;
};
typedef std::shared_ptr<AVPlayerItem> AVPlayerItemRef;

// The clock players run on, in seconds; tests install a manual one.
typedef double (*AVPlayerClock)();
void AVPlayerStandInSetClock(AVPlayerClock clock); // null: the monotonic clock

class AVPlayer
{
public:
    explicit AVPlayer(AVPlayerItemRef item);
    const AVPlayerItemRef& CurrentItem() const { return m_Item; }
    void ReplaceCurrentItem(AVPlayerItemRef item);
    // "currentItem" observer, told at once with whether there is one.
    void ObserveCurrentItem(std::function<void(bool)> observer);
    float Rate() const { return m_Rate; }
    void SetRate(float rate);
    void Play() { SetRate(1); }
    void Pause() { SetRate(0); }
    // The playback time; reaching the item's end stops the player and tells
    // the item's end observer once (which may drop the player: callers hold a
    // reference of their own).
    CMTime CurrentTime();
    void SeekToTime(const CMTime& time);
    bool AllowsExternalPlayback = true;

private:
    double Elapsed() const;
    AVPlayerItemRef m_Item;
    std::function<void(bool)> m_CurrentItemObserver;
    float m_Rate = 0;
    double m_BaseSeconds = 0;  // playback time when the rate last changed
    double m_ClockAtBase = 0;
    bool m_EndTold = false;
};
typedef std::shared_ptr<AVPlayer> AVPlayerRef;

// The audio session's route changes, as the system posts them.
void AVAudioSessionObserveRouteChange(const void* observer, std::function<void()> handler);
void AVAudioSessionStopObserving(const void* observer);
void AVAudioSessionPostRouteChange();

// --- Frame reading
enum { AVAssetReaderStatusUnknown = 0, AVAssetReaderStatusReading = 1, AVAssetReaderStatusCompleted = 2,
       AVAssetReaderStatusFailed = 3, AVAssetReaderStatusCancelled = 4 };

class AVAssetReader
{
public:
    // Opens the asset's file; a file that cannot be opened or has no video
    // track leaves the reader failed with the error set.
    explicit AVAssetReader(const AVURLAssetRef& asset);
    ~AVAssetReader();
    AVAssetReader(const AVAssetReader&) = delete;
    AVAssetReader& operator=(const AVAssetReader&) = delete;

    bool HasError() const { return !m_Error.localizedDescription.empty(); }
    const NSError& Error() const { return m_Error; }
    void SetTimeRange(const CMTime& start, const CMTime& duration);
    // The output of the first video track in BGRA; false when there is none.
    bool CanAddVideoOutput() const;
    void AddVideoOutput(uint32_t pixelFormat);
    bool StartReading();
    int Status() const { return m_Status; }
    void CancelReading();
    // The next frame; null at the end (status completed) or on a damaged
    // stream (status failed, error set).
    CMSampleBufferRef CopyNextSampleBuffer();

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_Decoder;
    NSError m_Error;
    int m_Status = AVAssetReaderStatusUnknown;
    bool m_HasOutput = false;
};

// --- Capture
extern const char* const AVCaptureSessionPreset352x288;
extern const char* const AVCaptureSessionPreset640x480;
extern const char* const AVCaptureSessionPreset1280x720;
extern const char* const AVCaptureSessionPreset1920x1080;
extern const char* const AVCaptureSessionPresetHigh;

struct AVFrameRateRange
{
    double minFrameRate, maxFrameRate;
    CMTime minFrameDuration, maxFrameDuration;
};

class AVCaptureDevice
{
public:
    bool answersActiveFormat = true;
    bool hasActiveFormat = true;
    std::vector<AVFrameRateRange> videoSupportedFrameRateRanges;
    bool answersActiveFrameDurations = true;
    bool canLockForConfiguration = true;
    bool inputCanBeMade = true;
    CMTime activeVideoMinFrameDuration, activeVideoMaxFrameDuration;
    int lockCount = 0, unlockCount = 0;
};
typedef std::shared_ptr<AVCaptureDevice> AVCaptureDeviceRef;

struct AVCaptureDeviceInput
{
    AVCaptureDeviceRef device;
};
typedef std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInputRef;
AVCaptureDeviceInputRef AVCaptureDeviceInputWithDevice(const AVCaptureDeviceRef& device, NSError* error);

struct AVCaptureVideoDataOutput
{
    bool alwaysDiscardsLateVideoFrames = false;
    CMTime minFrameDuration;
    uint32_t pixelFormat = 0;
    // The sample-buffer delegate, called on the main queue.
    std::function<void(const CMSampleBufferRef&)> delegate;
};
typedef std::shared_ptr<AVCaptureVideoDataOutput> AVCaptureVideoDataOutputRef;

class AVCaptureSession
{
public:
    // The presets this session accepts (all of the table by default).
    static void StandInSetAcceptedPresets(std::set<std::string> presets);
    bool CanSetSessionPreset(const char* preset) const;
    void SetSessionPreset(const char* preset) { m_Preset = preset != nullptr ? preset : ""; }
    const std::string& SessionPreset() const { return m_Preset; }
    void AddInput(AVCaptureDeviceInputRef input) { m_Input = std::move(input); }
    void AddOutput(AVCaptureVideoDataOutputRef output) { m_Output = std::move(output); }
    void RemoveInput() { m_Input.reset(); }
    void RemoveOutput() { m_Output.reset(); }
    const AVCaptureVideoDataOutputRef& Output() const { return m_Output; }
    void StartRunning() { m_Running = true; }
    void StopRunning() { m_Running = false; }
    bool IsRunning() const { return m_Running; }
    // Delivers one frame to the output's delegate while running.
    bool StandInDeliverFrame(const CMSampleBufferRef& frame);

private:
    std::string m_Preset;
    AVCaptureDeviceInputRef m_Input;
    AVCaptureVideoDataOutputRef m_Output;
    bool m_Running = false;
};
typedef std::shared_ptr<AVCaptureSession> AVCaptureSessionRef;

// Video capture authorization (2: denied); tests set it.
int AVCaptureAuthorizationStatusForVideo();
void AVCaptureStandInSetAuthorizationStatus(int status);
