#pragma once
// One capture session on one camera device: the preset nearest the requested
// width, the frame-rate range nearest the requested rate, BGRA frames on the
// main queue turned into textures for the engine's camera texture.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "Classes/Velmo/CMVideoSampling.h"
#include "Platform/AVFoundation/AVFoundation.h"

// The engine's camera texture: receives each frame's texture handle.
typedef std::function<void(intptr_t texture)> CameraTextureUpdate;

class CameraCaptureController
{
public:
    ~CameraCaptureController();
    void SetUserData(CameraTextureUpdate update) { m_UserData = std::move(update); }

    bool InitCapture(const AVCaptureDeviceRef& device, int width, int height, float fps);
    void Start();
    void Pause();
    void Stop();
    // The sample-buffer delegate (main queue).
    void CaptureOutput(const CMSampleBufferRef& sampleBuffer);

    // Null: the platform's high preset stands for "none chosen".
    const char* PickPresetFromWidth(int width, int height) const;
    // Index into the active format's ranges; -1 for none.
    int PickFrameRateRange(float fps) const;

    const AVCaptureSessionRef& Session() const { return m_CaptureSession; }
    const AVCaptureVideoDataOutputRef& Output() const { return m_CaptureOutput; }
    const AVCaptureDeviceRef& Device() const { return m_CaptureDevice; }
    size_t Width() const { return m_Width; }
    size_t Height() const { return m_Height; }

private:
    AVCaptureDeviceRef m_CaptureDevice;
    AVCaptureDeviceInputRef m_CaptureInput;
    AVCaptureVideoDataOutputRef m_CaptureOutput;
    AVCaptureSessionRef m_CaptureSession;
    CMVideoSampling m_CMVideoSampling = {};
    CameraTextureUpdate m_UserData;
    size_t m_Width = 0, m_Height = 0;
};
