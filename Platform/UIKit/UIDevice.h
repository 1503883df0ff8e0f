#pragma once
// The current device, answered from the kernel (uname, sysconf, /proc) of the
// machine the stand-in runs on. The model text (the hardware model, as
// "iPhone7,2" on a phone; here the machine architecture) can be overridden so a
// run or a test can stand in for a given device. Main thread only.
#include <string>

class UIDevice
{
public:
    static UIDevice& CurrentDevice();

    // The hardware model text: the override when set, else the machine name.
    std::string Model() const;
    // Empty clears the override.
    void SetModelOverride(const std::string& model) { m_ModelOverride = model; }

    std::string Name() const;          // the host name
    std::string SystemName() const;    // the kernel name ("Linux")
    std::string SystemVersion() const; // the kernel release
    // The platform feature level the shell compares against ("7.0", "8.0",
    // ...): every gated feature is answered by the stand-in itself, so it
    // reports the newest level the shell knows unless a test sets another.
    const std::string& FeatureLevelVersion() const { return m_FeatureLevel; }
    // 0 phone, 1 tablet; a run or a test sets it.
    int UserInterfaceIdiom() const { return m_Idiom; }
    void SetUserInterfaceIdiom(int idiom) { m_Idiom = idiom; }
    // The machine identity as an upper-case UUID text; empty when unknown.
    std::string IdentifierForVendor() const;

    int ProcessorCount() const;       // processors this process may use, at least 1
    int64_t PhysicalMemoryBytes() const; // 0 when unknown
    std::string Architecture() const; // the machine name of uname, or "UNKNOWN"

    // Negative (-1) when the first number is lower, 0 equal, 1 higher; numbers
    // between dots compare numerically ("9.10" > "9.9"), missing parts are 0.
    static int CompareVersions(const std::string& a, const std::string& b);

private:
    std::string m_ModelOverride;
    std::string m_FeatureLevel = "9.1";
    int m_Idiom = 0;
};
