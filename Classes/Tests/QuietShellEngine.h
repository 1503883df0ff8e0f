#pragma once
// An engine for shell tests that only need the shell to run: it does
// nothing, counts frames and answers one rendering API.
#include "Classes/VelmoInterface.h"

class QuietShellEngine : public ShellEngine
{
public:
    int frames = 0;
    int renderingAPI = apiOpenGLES3;

    void InitApplicationNoGraphics(const char*) override {}
    void InitApplicationGraphics() override {}
    void UpdateDisplayList() override {}
    void LoadApplication() override {}
    void ShowPendingKeyboard() override {}
    void RenderFrame() override { ++frames; }
    void Cleanup() override {}
    void SetPlayerFocus(bool) override {}
    void Pause(bool) override {}
    bool IsPaused() override { return false; }
    void QueueApplicationPause() override {}
    void QueueApplicationResume() override {}
    int GetResignActiveBehavior() override { return 0; }
    int GetTargetFrameRate() override { return 60; }
    int GetRenderingAPIs(int, int* outAPIs) override
    {
        outAPIs[0] = renderingAPI;
        return 1;
    }
};
