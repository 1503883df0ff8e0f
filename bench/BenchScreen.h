#pragma once
// A screen of 1024x768 for benchmarks that need cameras.
#include "Runtime/Screen/ScreenManager.h"

class BenchScreen : public ScreenManager
{
public:
    int GetWidth() const override { return 1024; }
    int GetHeight() const override { return 768; }
};

inline ScreenManager* MakeBenchScreen()
{
    return new BenchScreen;
}
