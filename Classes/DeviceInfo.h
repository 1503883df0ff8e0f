#pragma once
// Small cached answers about the device: identifiers, names, model and
// generation, screen density, processors, memory, architecture, vibration,
// the idle timer; and the font fallback list. Texts are kept for the life of
// the process (callers never free them); a text that is not available is null
// and asked again next time.

const char* VelmoGetVendorIdentifier();
const char* VelmoGetUniqueDeviceId();
const char* VelmoGetDeviceName();
const char* VelmoGetSystemName();
const char* VelmoGetSystemVersion();
// The hardware model text ("iPhone7,2" on a phone; overridable here, see
// UIDevice::SetModelOverride).
const char* VelmoGetDeviceModel();
int VelmoGetProcessorCount();
int VelmoGetDeviceGeneration(); // cached once not 0
float VelmoGetScreenDPI();      // cached
int GetPhysicalMemoryMB();      // cached once not 0
const char* GetProcessorArchitecture();
int GetProcessorFrequencyMHz(); // always 0
bool DeviceSupportsVibration(); // the model begins with "iPhone"
// 0 not reachable, 1 through the carrier data network, 2 through the local network.
int GetInternetReachability();
// The font families tried when a glyph is missing; a null entry ends the list.
const char* const* VelmoGetFallbackFontNames();

// The tables behind the cached answers.
int DeviceGenerationFromModel(const char* model);
float ScreenDPIForGeneration(int generation);
// Reachability flags: bit 1 reachable, bit 2 connection required, bit 18
// carrier network. The stand-in reads them from the network interfaces.
enum : unsigned
{
    kReachabilityReachable = 1u << 1,
    kReachabilityConnectionRequired = 1u << 2,
    kReachabilityCarrierNetwork = 1u << 18,
};
int InternetReachabilityFromFlags(bool flagsRead, unsigned flags);
// Forgets (and frees) the cached answers: tests only, as callers may hold the texts.
void ResetDeviceInfoCache();
