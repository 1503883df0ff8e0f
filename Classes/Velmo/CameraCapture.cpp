/*
 * Runs one camera and passes each frame on as a texture handle. InitCapture builds the input,
 * output and session; Start and Pause only switch the session on and off; Stop takes everything
 * apart, so a new InitCapture is needed afterwards. Samples arrive at CaptureOutput, which
 * converts them through the shared CMVideoSampling and calls the function stored by SetUserData.
 */
#include "Classes/Velmo/CameraCapture.h"

#include <cmath>
#include <cstdlib>

namespace
{
struct Preset
{
    const char* name;
    int width;
};
const Preset* PresetTable()
{
    static const Preset table[] = {
        {AVCaptureSessionPreset352x288, 352},
        {AVCaptureSessionPreset640x480, 640},
        {AVCaptureSessionPreset1280x720, 1280},
        {AVCaptureSessionPreset1920x1080, 1920},
    };
    return table;
}
// Must equal the number of rows in PresetTable, since the search loops by this count.
const int kPresetCount = 4;
const int kNotAuthorized = 2;
}

CameraCaptureController::~CameraCaptureController()
{
    Stop();
}

bool CameraCaptureController::InitCapture(const AVCaptureDeviceRef& device, int width, int height, float fps)
{
    if (AVCaptureAuthorizationStatusForVideo() == kNotAuthorized)
        return false;
    m_CaptureDevice = device;
    NSError error;
    m_CaptureInput = AVCaptureDeviceInputWithDevice(device, &error);
    m_CaptureOutput = std::make_shared<AVCaptureVideoDataOutput>();
    if (!m_CaptureOutput || !m_CaptureInput)
        return false;
    // A late frame is dropped instead of queued, so the picture does not lag behind the camera.
    m_CaptureOutput->alwaysDiscardsLateVideoFrames = true;
    if (device->canLockForConfiguration)
    {
        ++device->lockCount;
        const int range = PickFrameRateRange(fps);
        if (range >= 0)
        {
            if (device->answersActiveFrameDurations)
            {
                // The shortest duration belongs to the range's highest rate and the longest to its
                // lowest, so the camera may vary its rate within the range.
                device->activeVideoMinFrameDuration = device->videoSupportedFrameRateRanges[range].minFrameDuration;
                device->activeVideoMaxFrameDuration = device->videoSupportedFrameRateRanges[range].maxFrameDuration;
            }
        }
        else
            m_CaptureOutput->minFrameDuration = CMTimeMake(1, static_cast<int32_t>(fps));
        ++device->unlockCount;
    }
    m_CaptureOutput->delegate = [this](const CMSampleBufferRef& sample) { CaptureOutput(sample); };
    m_CaptureOutput->pixelFormat = 1111970369u; // "BGRA"
    m_CaptureSession = std::make_shared<AVCaptureSession>();
    m_CaptureSession->AddInput(m_CaptureInput);
    m_CaptureSession->AddOutput(m_CaptureOutput);
    // Chosen after the input is attached, because the session's answer about a preset depends on
    // its camera.
    m_CaptureSession->SetSessionPreset(PickPresetFromWidth(width, height));
    CMVideoSamplingInit(&m_CMVideoSampling);
    // The size stays 0 until the first frame arrives.
    m_Width = m_Height = 0;
    return true;
}

void CameraCaptureController::Start()
{
    if (m_CaptureSession)
        m_CaptureSession->StartRunning();
}

void CameraCaptureController::Pause()
{
    if (m_CaptureSession)
        m_CaptureSession->StopRunning();
}

void CameraCaptureController::Stop()
{
    // The test lets Stop run twice, or before InitCapture, as can happen from the destructor.
    if (m_CaptureSession)
    {
        m_CaptureSession->StopRunning();
        m_CaptureSession->RemoveInput();
        m_CaptureSession->RemoveOutput();
    }
    m_CaptureDevice.reset();
    m_CaptureInput.reset();
    m_CaptureOutput.reset();
    m_CaptureSession.reset();
    CMVideoSamplingRelease(&m_CMVideoSampling);
}

void CameraCaptureController::CaptureOutput(const CMSampleBufferRef& sampleBuffer)
{
    // A sample without an image passes handle 0 on and sets the size to 0.
    const intptr_t texture = CMVideoSamplingTextureFromSampleBuffer(&m_CMVideoSampling, sampleBuffer, &m_Width, &m_Height);
    if (m_UserData)
        m_UserData(texture);
}

const char* CameraCaptureController::PickPresetFromWidth(int width, int) const
{
    const char* chosen = nullptr;
    int bestWidth = -10000;
    AVCaptureSession probe;
    const AVCaptureSession& session = m_CaptureSession ? *m_CaptureSession : probe;
    for (int i = 0; i < kPresetCount; ++i)
    {
        const Preset& entry = PresetTable()[i];
        // A width of 1000 is 360 from 640 and 280 from 1280, so it picks 1280. The comparison is
        // strict, so on a tie the narrower one stays: 496 is 144 from both 352 and 640 and picks
        // 352. Presets the session refuses are passed over.
        if (std::abs(width - entry.width) < std::abs(width - bestWidth) && session.CanSetSessionPreset(entry.name))
        {
            chosen = entry.name;
            bestWidth = entry.width;
        }
    }
    return chosen != nullptr ? chosen : AVCaptureSessionPresetHigh;
}

int CameraCaptureController::PickFrameRateRange(float fps) const
{
    // With -1, InitCapture sets the frame duration on the output instead of the device.
    if (!m_CaptureDevice || !m_CaptureDevice->answersActiveFormat || !m_CaptureDevice->hasActiveFormat)
        return -1;
    int best = -1;
    float bestDistance = 0;
    const auto& ranges = m_CaptureDevice->videoSupportedFrameRateRanges;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        const float maxRate = static_cast<float>(ranges[i].maxFrameRate);
        const float minRate = static_cast<float>(ranges[i].minFrameRate);
        // The distance is 0 when fps lies inside the range. For 50 with ranges 2..30 and 60..60
        // the distances are 20 and 10, so index 1 wins; on a tie the earlier range stays.
        const float clamped = fps > maxRate ? maxRate : fps <= minRate ? minRate : fps;
        const float distance = std::fabs(fps - clamped);
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}
