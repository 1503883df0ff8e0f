#pragma once
// A screen of 1024x768 for benchmarks that need cameras.
#include "Runtime/Screen/ScreenManager.h"

class BenchScreen : public ScreenManager
{
public:
    BenchScreen() { SetSize(1024, 768); }
};

inline ScreenManager* MakeBenchScreen()
{
    return new BenchScreen;
}
