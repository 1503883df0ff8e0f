/*
 * Turns a filled HardwareStatsInfo into a form body with a check value and posts it through WWW
 * without waiting for the answer. The settings, the info source and the player's report slot are
 * process-wide. A send goes from the guards to the composed form, then to the request stored in
 * the slot; the continuation later reads the status and sets the preference that stops further
 * sends. The slot stays filled after the answer, so it has to be released before another send can
 * start.
 */
#include "Runtime/HardwareStats/HardwareStats.h"

#include <cstdio>
#include <cstring>

#include <openssl/evp.h>

#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/RuntimeUtilities.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "Runtime/WWW/WWW.h"
#include "Runtime/WebRequest/HTTPHeaderMap.h"

namespace
{
const char kStatsDoneKey[] = "StatsDone";
const int kPlatformNumber = 8;

HardwareStatsInfoSource s_InfoSource = nullptr;
HardwareStatsReport s_PlayerReport;

HardwareStatsSettings& Settings()
{
    // Built on the first call, so code that runs during static initialisation can already use it.
    // Readers and the setter share this one object, and a reference handed out earlier sees later
    // changes.
    static HardwareStatsSettings settings{"", "VelmoHardwareSurveySalt00001"};
    return settings;
}

core_string MD5Hex(const core_string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    core_string hex;
    // A failed digest gives an empty string, and the form then carries an empty "hash" field
    // instead of being dropped.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return hex;
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i)
    {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

int32_t TextureBits(const HardwareStatsInfo& info)
{
    // The position in this table fixes the bit: index i sets bit i + 1, so format 33 at index 1
    // adds 4. Reordering or inserting entries would change what the receiver reads. Bit 0 is set
    // in any case, so a null query function gives 1.
    static const int kFormats[] = {12, 33, 34, 36, 47, 57, 20, 17, 18};
    uint32_t bits = 1;
    for (size_t i = 0; i < sizeof(kFormats) / sizeof(kFormats[0]); ++i)
    {
        if (info.supportsTextureFormat != nullptr && info.supportsTextureFormat(kFormats[i]))
            bits |= 1u << (i + 1);
    }
    return int32_t(bits);
}

int32_t RenderTextureBits(const HardwareStatsInfo& info)
{
    static const int kFormats[] = {1, 3, 2, 11, 8, 14, 13};
    uint32_t bits = 1;
    for (size_t i = 0; i < sizeof(kFormats) / sizeof(kFormats[0]); ++i)
    {
        if (info.supportsRenderTextureFormat != nullptr && info.supportsRenderTextureFormat(kFormats[i]))
            bits |= 1u << (i + 1);
    }
    return int32_t(bits);
}

int32_t FeatureBits(const HardwareStatsInfo& info)
{
    // The order is part of the report's format, as in the format tables above; a new feature can
    // go only at the end without moving the others.
    const bool features[] = {info.npotFull,          info.computeShaders,    info.instancing,
                             info.shadowSetupCapability, info.shadowComparison, info.sparseTextures,
                             info.halfVertexData,    info.vertexFormat3,     info.linearColorSpace,
                             info.backEndCapability, info.defaultCapability, info.timerQueries,
                             info.textures3D};
    uint32_t bits = 1;
    for (size_t i = 0; i < sizeof(features) / sizeof(features[0]); ++i)
    {
        if (features[i])
            bits |= 1u << (i + 1);
    }
    return int32_t(bits);
}

int32_t PlayerFlags(const HardwareStatsInfo& info)
{
    // These four bits are set for every report. Bit 31 makes the signed result negative: with
    // neither optional bit the sum is 0xC0000840, sent as -1073739712. The shifts are unsigned
    // because 1 << 31 does not fit a signed int.
    uint32_t bits = (1u << 6) | (1u << 11) | (1u << 30) | (1u << 31);
    if (info.depthTextures)
        bits |= 1u << 24;
    if (info.nativeShadowMaps)
        bits |= 1u << 25;
    return int32_t(bits);
}

core_string CpuText(const HardwareStatsInfo& info)
{
    return info.cpuArchitecture.empty() ? core_string("UNKNOWN") : info.cpuArchitecture;
}

// The "Status" entry the connection adds: "HTTP/1.1 <code> <reason>".
int ResponseStatus(WWW& request)
{
    const core_string text = request.GetResponseHeaders();
    HTTPHeaderMap headers;
    ParseHTTPHeaders(headers, text.c_str(), text.size());
    HTTPHeaderMap::const_iterator status = headers.find("Status");
    if (status == headers.end())
        return 0;
    // The code follows the first blank, and atoi stops at the next one: "HTTP/1.1 200 OK" gives
    // 200. A missing entry or blank gives 0, which the caller's 2xx test rejects.
    const char* space = std::strchr(status->second.c_str(), ' ');
    return space != nullptr ? std::atoi(space + 1) : 0;
}

// Runs on the main thread in the frame the request is done; userData is the
// request, kept alive by the pending call.
void OnReportDone(Object*, void* userData)
{
    WWW& request = *static_cast<WWW*>(userData);
    const int status = ResponseStatus(request);
    // A transport error or another status leaves the preference alone. Nothing is retried here.
    if (request.GetError() == nullptr && status >= 200 && status <= 299)
        SetPlayerPrefBool(kStatsDoneKey, true);
}
}

const HardwareStatsSettings& GetHardwareStatsSettings()
{
    return Settings();
}

void SetHardwareStatsSettings(const HardwareStatsSettings& settings)
{
    Settings() = settings;
}

core_string EscapeFormValue(const char* text)
{
    static const char kReserved[] = "@&;:<>=?\"'/\\!#%+";
    static const char kDigits[] = "0123456789abcdef";
    core_string escaped;
    if (text == nullptr)
        return escaped;
    // Bytes are read as unsigned, so those from 0x80 up compare as greater than 0x7E and shift to
    // proper hex digits. The walk ends at the first zero byte, which also keeps strchr from
    // matching the terminator of kReserved.
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte != 0; ++byte)
    {
        const unsigned char c = *byte;
        if (c == ' ')
            escaped += '+';
        else if (c < 0x20 || c > 0x7E || std::strchr(kReserved, c) != nullptr)
        {
            escaped += '%';
            escaped += kDigits[c >> 4];
            escaped += kDigits[c & 0xF];
        }
        else
            escaped += char(c);
    }
    return escaped;
}

core_string CutDriverFromVersion(const core_string& version, const core_string& driver)
{
    if (driver.empty() || driver.size() > version.size())
        return version;
    const size_t found = version.find(driver);
    // The erase below starts one character before the match, so position 0 would have nothing to
    // start from. For "OpenGL ES 3.0 d1" and "d1" the match is at 14, and erasing 3 characters
    // from 13 leaves "OpenGL ES 3.0". Only the first match is cut.
    if (found == core_string::npos || found < 2)
        return version;
    core_string cut = version;
    cut.erase(found - 1, driver.size() + 1);
    return cut;
}

core_string ComposeHardwareStatsForm(const HardwareStatsInfo& info, const HardwareStatsSettings& settings)
{
    const core_string& os = info.os;
    const core_string cpu = CpuText(info);
    const core_string version = CutDriverFromVersion(info.gfxVersion, info.gfxDriver);
    // Hashes the raw texts joined without separators, while the form carries most of them escaped.
    // The cpu and version are the values as reported, so "UNKNOWN" and the cut version go in, not
    // the original fields. Changing this order changes every check value.
    const core_string hash = MD5Hex(settings.salt + info.deviceUniqueIdentifier + os + cpu + info.gfxName +
                                    info.gfxVendor + version);

    // Two 10-digit numbers and " x " need 23 characters and the terminator, so 32 is enough for
    // any unsigned pair.
    char screen[32];
    std::snprintf(screen, sizeof(screen), "%u x %u", info.screenWidth, info.screenHeight);

    core_string form;
    form += "os=" + EscapeFormValue(os.c_str());
    form += "&cpu=" + EscapeFormValue(cpu.c_str());
    form += "&gfxname=" + EscapeFormValue(info.gfxName.c_str());
    form += "&gfxvendor=" + EscapeFormValue(info.gfxVendor.c_str());
    form += "&gfxversion=" + EscapeFormValue(version.c_str());
    form += "&gfxdriver=" + EscapeFormValue(info.gfxDriver.c_str());
    form += "&gfxshader=" + IntToString(info.shaderLevel);
    // Left out entirely, not sent as 0, when there is no main-thread device.
    if (info.hasMainThreadDevice)
        form += "&gfxapi=" + IntToString(info.rendererType);
    form += "&gfxtex=" + IntToString(TextureBits(info));
    form += "&gfxrt=" + IntToString(RenderTextureBits(info));
    form += "&gfxflags=" + IntToString(FeatureBits(info));
    form += "&cpucount=" + IntToString(info.cpuCount);
    form += "&cpufreq=" + IntToString(info.cpuFrequencyMHz);
    form += "&ram=" + IntToString(info.ramMegabytes);
    // The cast drops the fraction: 255.9 is sent as 255. The dpi below is cut in the same way.
    form += "&vram=" + IntToString(int32_t(info.vramMegabytes));
    form += "&screen=" + EscapeFormValue(screen);
    form += "&dpi=" + IntToString(info.hasScreenManager ? int32_t(info.dpi) : 0);
    form += "&platform=" + IntToString(kPlatformNumber);
    form += "&flags=" + IntToString(PlayerFlags(info));
    form += "&hash=" + hash;
    form += "&appId=" + EscapeFormValue(info.bundleIdentifier.c_str());
    form += "&uuid=" + info.deviceUniqueIdentifier;
    form += "&model=" + info.deviceModel;
    form += "&velmo=";
    form += kVelmoVersionText;
    form += "&build=" + info.buildVersion;
    if (!info.cloudProjectId.empty())
        form += "&projectId=" + info.cloudProjectId;
    return form;
}

void SendHardwareStatsReport(HardwareStatsReport& report, const HardwareStatsInfo& info)
{
    // The slot test blocks a second post while the first is unanswered and the preference is still
    // unset. It also keeps the stored pointer from being overwritten before it is released.
    if (Settings().url.empty() || !IsInteractiveSession() || !info.submitAnalytics || GetPlayerPrefBool(kStatsDoneKey, false) ||
        report.request != nullptr)
        return;
    const core_string form = ComposeHardwareStatsForm(info, Settings());
    WWWHeaderMap headers;
    headers["Content-Type"] = "application/x-www-form-urlencoded";
    report.request = WWW::Create(Settings().url.c_str(), form.data(), int32_t(form.size()), headers);
    // The request is passed twice: as the object to wait for and as the userData that OnReportDone
    // casts back.
    WWW::CallWhenDone(report.request, &OnReportDone, nullptr, report.request, nullptr);
}

void ReleaseHardwareStatsRequest(HardwareStatsReport& report)
{
    if (report.request == nullptr)
        return;
    report.request->Release();
    // Cleared so that a second release does nothing and the slot can take a new request.
    report.request = nullptr;
}

void SetHardwareStatsInfoSource(HardwareStatsInfoSource source)
{
    s_InfoSource = source;
}

void SendPlayerHardwareStatsReport()
{
    HardwareStatsInfo info;
    // The source fills a fresh info with default values, so fields it leaves alone are reported as
    // their defaults.
    if (s_InfoSource != nullptr && s_InfoSource(info))
        SendHardwareStatsReport(s_PlayerReport, info);
}

void ReleasePlayerHardwareStatsRequest()
{
    ReleaseHardwareStatsRequest(s_PlayerReport);
}
