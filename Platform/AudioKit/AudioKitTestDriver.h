#pragma once
// A counting test driver: while a profile is installed the kit reports the
// profile's drivers (count, capabilities, control-panel speaker mode) on
// every output but the no-sound one, which keeps its own driver,
// refuses the profile's sample rates and speaker modes, answers chosen calls
// with a failure, and records every driver-side call it sees in order. For
// tests of the kit's callers; nothing installs one in the player. Main
// thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"

namespace AudioKit
{
struct TestDriverFailure
{
    std::string call;   // "init", "createChannelGroup", "addDSP", "setDriver", ...
    std::string text;   // the call's name argument must equal it; empty: any
    Result result = ERR_INTERNAL;
    int times = -1;     // how many calls fail; -1: every one
};

struct TestDriverProfile
{
    int driverCount = 1;
    uint32_t caps = CAPS_NONE;
    SpeakerMode panelSpeakerMode = SPEAKERMODE_STEREO;
    std::vector<int> refusedRates;               // setSoftwareFormat answers ERR_INVALID_PARAM
    std::vector<SpeakerMode> refusedSpeakerModes; // setSpeakerMode answers ERR_INVALID_PARAM
    std::vector<TestDriverFailure> failures;
};

struct TestDriverCall
{
    std::string call;
    std::string text; // a name argument, when the call has one
    int64_t value;    // the call's number argument (output, mode, rate, ...), else 0
};

// Installs the profile (kept by the caller while installed) and clears the
// record; null removes it.
void InstallTestDriver(TestDriverProfile* profile);
const std::vector<TestDriverCall>& GetTestDriverCalls();
} // namespace AudioKit
