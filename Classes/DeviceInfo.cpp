/*
 * Answers questions about the device and its network connection, keeping the first usable answer
 * in variables of this file. Texts are kept through Cached; numbers start at a value that means
 * "not asked yet". The answers build on each other: the model text gives the generation, the
 * generation gives the screen density, and the model also decides vibration. Reachability is
 * worked out afresh on each call, and ResetDeviceInfoCache returns the kept values to their
 * starting state.
 */
#include "Classes/DeviceInfo.h"

#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <cstring>
#include <string>

#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Runtime/Files/ApplicationFolders.h"

namespace
{
struct TextCache
{
    char* text = nullptr;
};

TextCache gVendor, gUnique, gName, gSystemName, gSystemVersion, gModel, gArchitecture;
int gProcessorCount = 0;
// 0 means both "not asked" and "model not recognised", so an unrecognised model is looked up again
// on each call.
int gGeneration = 0;
// Starts below zero because 0 is a real answer here, the density of an unknown generation.
float gScreenDPI = -1.0f;
int gMemoryMB = 0;
// -1 is not asked yet, 0 is no, 1 is yes.
int gVibration = -1;

// Texts live for the process once known.
const char* Cached(TextCache& cache, const std::string& value)
{
    // The caller has already fetched value by this point, so a hit saves the copy, not the query,
    // and the first text wins over a later different one.
    if (cache.text != nullptr)
        return cache.text;
    // An empty text is not kept: the caller gets null, and a later call can still succeed.
    if (value.empty())
        return nullptr;
    cache.text = strdup(value.c_str());
    return cache.text;
}

bool BeginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The number after the comma of "iPad4,7"; 0 when none.
int NumberAfterComma(const char* model)
{
    const char* comma = std::strchr(model, ',');
    return comma != nullptr ? std::atoi(comma + 1) : 0;
}
}

const char* VelmoGetVendorIdentifier()
{
    return Cached(gVendor, UIDevice::CurrentDevice().IdentifierForVendor());
}

const char* VelmoGetUniqueDeviceId()
{
    const char* vendor = VelmoGetVendorIdentifier();
    // The vendor identifier under a second name, in a copy of its own. Null is turned into ""
    // because a std::string cannot be built from a null pointer; Cached then gives null back.
    return Cached(gUnique, vendor != nullptr ? vendor : "");
}

const char* VelmoGetDeviceName()
{
    return Cached(gName, UIDevice::CurrentDevice().Name());
}

const char* VelmoGetSystemName()
{
    return Cached(gSystemName, UIDevice::CurrentDevice().SystemName());
}

const char* VelmoGetSystemVersion()
{
    return Cached(gSystemVersion, UIDevice::CurrentDevice().SystemVersion());
}

const char* VelmoGetDeviceModel()
{
    return Cached(gModel, UIDevice::CurrentDevice().Model());
}

int VelmoGetProcessorCount()
{
    if (gProcessorCount <= 0)
        gProcessorCount = UIDevice::CurrentDevice().ProcessorCount();
    return gProcessorCount;
}

int DeviceGenerationFromModel(const char* m)
{
    if (m == nullptr)
        return 0;
    // The number tells apart variants that share a family: "iPad4,5" has n = 5, which is not below
    // 4 but is below 7, so it gives 20.
    const int n = NumberAfterComma(m);
    if (std::strcmp(m, "iPhone2,1") == 0) return 3;
    // The comma belongs to the prefix; without it, "iPhone3" would also match a model such as
    // "iPhone31,1".
    if (BeginsWith(m, "iPhone3,")) return 8;
    if (BeginsWith(m, "iPhone4,")) return 11;
    if (BeginsWith(m, "iPhone5,")) return n > 2 ? 17 : 13;
    if (BeginsWith(m, "iPhone6,")) return 18;
    if (BeginsWith(m, "iPhone7,2")) return 21;
    if (BeginsWith(m, "iPhone7,1")) return 22;
    if (BeginsWith(m, "iPhone8,1")) return 25;
    if (BeginsWith(m, "iPhone8,2")) return 26;
    if (std::strcmp(m, "iPod4,1") == 0) return 9;
    if (BeginsWith(m, "iPod5,")) return 14;
    if (BeginsWith(m, "iPad2,")) return n > 4 ? 15 : 10;
    if (BeginsWith(m, "iPad3,")) return n > 3 ? 16 : 12;
    if (BeginsWith(m, "iPad4,")) return n < 4 ? 19 : (n < 7 ? 20 : 23);
    if (BeginsWith(m, "iPad5,") && n >= 3) return 24;
    if (BeginsWith(m, "iPad6,") && (n == 7 || n == 8)) return 27;
    if (BeginsWith(m, "iPad6,") && (n == 3 || n == 4)) return 28;
    // The family-wide answers must stay below the exact ones, since they would match those models
    // too. "iPad6,11" fits no iPad6 line and ends as 10002.
    if (BeginsWith(m, "iPhone")) return 10001;
    if (BeginsWith(m, "iPad")) return 10002;
    if (BeginsWith(m, "iPod")) return 10003;
    return 0;
}

float ScreenDPIForGeneration(int generation)
{
    switch (generation)
    {
        case 3: case 15:
            return 163.0f;
        case 10:
            return 132.0f;
        case 12: case 16: case 19: case 24: case 27: case 10002:
            return 264.0f;
        case 8: case 9: case 11: case 13: case 14: case 17: case 18: case 20: case 21: case 23: case 25: case 28:
        case 10001: case 10003:
            return 326.0f;
        case 22: case 26:
            return 401.0f;
        default:
            // 0 means that the density is not known, as for generation 0.
            return 0.0f;
    }
}

int VelmoGetDeviceGeneration()
{
    if (gGeneration == 0)
        gGeneration = DeviceGenerationFromModel(VelmoGetDeviceModel());
    return gGeneration;
}

float VelmoGetScreenDPI()
{
    if (gScreenDPI < 0.0f)
        gScreenDPI = ScreenDPIForGeneration(VelmoGetDeviceGeneration());
    return gScreenDPI;
}

int GetPhysicalMemoryMB()
{
    // Shifting by 20 turns bytes into mebibytes before the narrowing to int: 2147483648 bytes
    // would not fit a 32-bit int, but 2048 does.
    if (gMemoryMB == 0)
        gMemoryMB = int(UIDevice::CurrentDevice().PhysicalMemoryBytes() >> 20);
    return gMemoryMB;
}

const char* GetProcessorArchitecture()
{
    return Cached(gArchitecture, UIDevice::CurrentDevice().Architecture());
}

int GetProcessorFrequencyMHz()
{
    return 0;
}

bool DeviceSupportsVibration()
{
    if (gVibration < 0)
    {
        const char* model = VelmoGetDeviceModel();
        // Goes by the model's family alone; with no model text the answer is no.
        gVibration = model != nullptr && BeginsWith(model, "iPhone") ? 1 : 0;
    }
    return gVibration == 1;
}

int InternetReachabilityFromFlags(bool flagsRead, unsigned flags)
{
    // The result is 0 for no connection, 1 for the carrier network and 2 for a local one.
    if (!flagsRead || (flags & kReachabilityReachable) == 0)
        return 0;
    // Tested before the connection-required flag, so that flag turns only a local link into 0.
    if ((flags & kReachabilityCarrierNetwork) != 0)
        return 1;
    return (flags & kReachabilityConnectionRequired) != 0 ? 0 : 2;
}

int GetInternetReachability()
{
    struct ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return InternetReachabilityFromFlags(false, 0);
    unsigned flags = 0;
    bool local = false;
    for (struct ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next)
    {
        const unsigned state = entry->ifa_flags;
        // Skips interfaces that have no address, are loopback, or are not both up and running, so
        // that none of them counts as a connection.
        if (entry->ifa_addr == nullptr || (state & IFF_LOOPBACK) != 0 || (state & IFF_UP) == 0 || (state & IFF_RUNNING) == 0)
            continue;
        flags |= kReachabilityReachable;
        // Mobile-broadband and point-to-point links stand for the carrier network.
        const bool carrier = BeginsWith(entry->ifa_name, "wwan") || BeginsWith(entry->ifa_name, "ppp");
        // One usable link of another kind is enough to count as local: Wi-Fi beside "wwan0" gives
        // 2, "wwan0" alone gives 1.
        local = local || !carrier;
    }
    // The names and addresses read in the loop belong to this list, so it is freed only once the
    // loop is done.
    freeifaddrs(interfaces);
    if ((flags & kReachabilityReachable) != 0 && !local)
        flags |= kReachabilityCarrierNetwork;
    return InternetReachabilityFromFlags(true, flags);
}

const char* const* VelmoGetFallbackFontNames()
{
    // Ends with a null pointer, which is how a caller finds the end. The array is static and must
    // not be freed.
    static const char* const names[] = {
        "Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC", "AppleSDGothic Neo", "Apple SD Gothic Neo",
        ".Sukhumvit Set UI", "AppleGothic", "Noto Sans Yi", "Helvetica", "Helvetica Neue", "Arial Hebrew",
        "Kohinoor Devanagari", "Kohinoor Bangla", "Kohinoor Telugu", "Lao Sangam MN", ".LastResort", nullptr,
    };
    return names;
}

void ResetDeviceInfoCache()
{
    for (TextCache* cache : {&gVendor, &gUnique, &gName, &gSystemName, &gSystemVersion, &gModel, &gArchitecture})
    {
        // Texts handed out earlier become invalid here, so callers must not hold on to them across
        // a reset.
        std::free(cache->text);
        cache->text = nullptr;
    }
    // Each value must match the "not asked yet" test of its getter: a density reset to 0 would be
    // taken as a known answer.
    gVibration = -1;
    gProcessorCount = 0;
    gGeneration = 0;
    gScreenDPI = -1.0f;
    gMemoryMB = 0;
}
