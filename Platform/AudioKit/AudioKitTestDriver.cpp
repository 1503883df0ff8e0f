/*
 * Keeps one borrowed profile pointer and one call log at file scope, and answers for a driver from
 * them. Installing swaps the pointer and empties the log, so a log covers one installation. A
 * driver-side call is logged first, then matched against the scripted failures, and only then
 * against the refused rates and modes. Listing and capability queries read the profile directly
 * and leave no log entry.
 */
#include "Platform/AudioKit/AudioKitTestDriver.h"

#include <algorithm>

#include "Platform/AudioKit/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
TestDriverProfile* s_Profile = nullptr;
std::vector<TestDriverCall> s_Calls;
} // namespace

void InstallTestDriver(TestDriverProfile* profile)
{
    s_Profile = profile;
    s_Calls.clear();
}

const std::vector<TestDriverCall>& GetTestDriverCalls()
{
    return s_Calls;
}

namespace detail
{
bool TestDriverInstalled()
{
    return s_Profile != nullptr;
}

Result TestDriverCallSeen(const char* call, const char* text, int64_t value)
{
    if (s_Profile == nullptr)
        return OK;
    s_Calls.push_back(TestDriverCall{call, text != nullptr ? text : "", value});
    for (TestDriverFailure& failure : s_Profile->failures)
    {
        // The first matching entry decides, so list order matters. A null text matches only an
        // entry whose own text is empty. With times at 2, an entry fails two calls, reaches 0 and
        // is skipped afterwards; a negative count is not lowered.
        if (failure.call != call || failure.times == 0 || (!failure.text.empty() && (text == nullptr || failure.text != text)))
            continue;
        if (failure.times > 0)
            --failure.times;
        return failure.result;
    }
    const std::string name = call;
    if (name == "setSoftwareFormat" && std::find(s_Profile->refusedRates.begin(), s_Profile->refusedRates.end(), int(value)) !=
                                           s_Profile->refusedRates.end())
        return ERR_INVALID_PARAM;
    if (name == "setSpeakerMode" &&
        std::find(s_Profile->refusedSpeakerModes.begin(), s_Profile->refusedSpeakerModes.end(), SpeakerMode(value)) !=
            s_Profile->refusedSpeakerModes.end())
        return ERR_INVALID_PARAM;
    return OK;
}

// Needs an installed profile; a count of zero leaves the list empty.
void TestDriverList(std::vector<DriverInfo>& drivers, int sampleRate)
{
    drivers.clear();
    for (int i = 0; i < s_Profile->driverCount; ++i)
    {
        const std::string name = "Test driver " + std::to_string(i);
        drivers.push_back({name, GuidOfName(name), sampleRate, 2});
    }
}

void TestDriverCaps(uint32_t* caps, SpeakerMode* panelSpeakerMode)
{
    if (caps != nullptr)
        *caps = s_Profile->caps;
    if (panelSpeakerMode != nullptr)
        *panelSpeakerMode = s_Profile->panelSpeakerMode;
}
} // namespace detail
} // namespace AudioKit
