/*
 * Answers questions about the machine by asking the Linux system: uname for names, scheduler
 * affinity and sysconf for processors, sysconf and /proc for memory, and a machine-id file for the
 * identity. The system answers are not cached, so each query reads its source again. A source that
 * fails yields empty text, a fallback value or the next source, not an error.
 */
#include "Platform/UIKit/UIDevice.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
enum class UnameField
{
    SystemName,
    Release,
    Machine,
};

std::string Uname(UnameField field)
{
    struct utsname names;
    if (uname(&names) != 0)
        return std::string();
    switch (field)
    {
        case UnameField::SystemName: return names.sysname;
        case UnameField::Release: return names.release;
        case UnameField::Machine: return names.machine;
    }
    return std::string();
}

// Reads the digits at position as one number, then moves past the next dot; anything between the
// digits and the dot is ignored. A part without leading digits, or a position at the end, gives 0.
long ReadPart(const std::string& text, size_t& position)
{
    long value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
        value = value * 10 + (text[position++] - '0');
    // Skip to the next part.
    while (position < text.size() && text[position] != '.')
        ++position;
    if (position < text.size())
        ++position;
    return value;
}
}

UIDevice& UIDevice::CurrentDevice()
{
    static UIDevice device;
    return device;
}

std::string UIDevice::Model() const
{
    if (!m_ModelOverride.empty())
        return m_ModelOverride;
    return Uname(UnameField::Machine);
}

std::string UIDevice::Name() const
{
    // The zeroed buffer is one byte longer than the length passed on, so the name stays terminated
    // even when it is cut.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return std::string(name);
}

std::string UIDevice::SystemName() const
{
    return Uname(UnameField::SystemName);
}

std::string UIDevice::SystemVersion() const
{
    return Uname(UnameField::Release);
}

std::string UIDevice::IdentifierForVendor() const
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
    {
        std::ifstream file(path);
        std::string id;
        // The cuts below need exactly 32 characters; a missing file or an id of another length
        // moves on to the next path.
        if (!(file >> id) || id.size() != 32)
            continue;
        for (char& c : id)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" + id.substr(20);
    }
    return std::string();
}

int UIDevice::ProcessorCount() const
{
    // The processors this process may run on: a cpuset or taskset leaves
    // fewer than are online, and the engine's own threads count the same way.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}

int64_t UIDevice::PhysicalMemoryBytes() const
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Widened before multiplying, so the product also fits where long has 32 bits.
    if (pages > 0 && pageSize > 0)
        return int64_t(pages) * pageSize;
    // "MemTotal:  16307016 kB"
    std::ifstream file("/proc/meminfo");
    std::string name;
    int64_t kilobytes = 0;
    std::string unit;
    while (file >> name >> kilobytes >> unit)
    {
        // The kB of this file are 1024 bytes: 16307016 kB gives 16698384384.
        if (name == "MemTotal:")
            return kilobytes * 1024;
    }
    return 0;
}

std::string UIDevice::Architecture() const
{
    std::string machine = Uname(UnameField::Machine);
    return machine.empty() ? std::string("UNKNOWN") : machine;
}

int UIDevice::CompareVersions(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    // Runs until both texts are used up, so "9" and "9.0" compare 9 with 9, then 0 with 0, and are
    // equal.
    while (i < a.size() || j < b.size())
    {
        const long x = ReadPart(a, i);
        const long y = ReadPart(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
