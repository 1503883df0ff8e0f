// The conversion and field-rename registries of the type-checked reader, and
// the built-in scalar conversions.
#include <atomic>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
// Moves on with each registry change. SafeReadTransfer::SetPlan compares it with the number a plan
// carries and empties the plan when they differ, since its cached conversions and former names may
// no longer hold.
std::atomic<uint32_t> gRegistryGeneration{1};

void RegistriesChanged()
{
    gRegistryGeneration.fetch_add(1, std::memory_order_relaxed);
}

typedef std::pair<const char*, const char*> NamePair;
// The keys hold the pointers as given, not copies, so the type names passed to RegisterConversion
// must live as long as the entry.
typedef core_map<NamePair, ConversionFunction, kMemSerialization, FieldRenameKeyLess> ConversionMap;

ConversionMap*& ConversionRegistry()
{
    static ConversionMap* s_Map = nullptr;
    return s_Map;
}

Mutex& RenameRegistryLock()
{
    // Never destroyed: readers may run during static destruction.
    static Mutex* s_Lock = new Mutex();
    return *s_Lock;
}

FieldRenameTable*& RenameRegistry()
{
    // Read and replaced only under RenameRegistryLock; null before the first rename and again
    // after CleanupFieldRenames.
    static FieldRenameTable* s_Table = nullptr;
    return s_Table;
}

// Every conversion reads the stored value with the stored type's width
// (swapped under SwappedByteOrderOption), at the current field or at the
// position given, and stores it.
template<class Stored, class Expected>
bool ConvertScalarAt(void* data, SafeReadTransfer& transfer, uint64_t position)
{
    Stored stored{};
    transfer.ReadScalarAt(stored, position);
    Expected* out = static_cast<Expected*>(data);
    if constexpr (std::is_same_v<Expected, bool>)
        *out = stored != 0;
    else
        // Two's complement: signed stored types sign-extend, unsigned ones
        // (bool read as a byte) zero-extend, wider values are truncated.
        *out = static_cast<Expected>(stored);
    return true;
}

template<class Stored, class Expected>
bool ConvertScalar(void* data, SafeReadTransfer& transfer)
{
    return ConvertScalarAt<Stored, Expected>(data, transfer, transfer.GetCurrentPosition());
}

// The built-in conversions with their positioned forms. Filled at
// registration, read by loading threads: entries are written before the
// count that shows them.
struct KnownConversion
{
    ConversionFunction function;
    ConversionAtFunction at;
};
// RegisterAllConversions needs 66 of these slots: 7 distinct stored types with 9 targets each,
// plus 3 conversions to or from floating point.
constexpr int kMaxKnownConversions = 96;
KnownConversion gKnownConversions[kMaxKnownConversions];
std::atomic<int> gKnownConversionCount{0};

template<class Stored, class Expected>
void RegisterScalarConversion(const char* storedName, const char* expectedName)
{
    const ConversionFunction function = &ConvertScalar<Stored, Expected>;
    RegisterConversion(storedName, expectedName, function);
    const int count = gKnownConversionCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        // One function can serve several name pairs: stored "bool" and stored "UInt8" both read a
        // uint8_t, so the second finds its functions here already.
        if (gKnownConversions[i].function == function)
            return;
    }
    // With the table full, the conversion still works through the map; FindConversionAt then
    // returns null for it and the field is opened before it is converted.
    if (count == kMaxKnownConversions)
        return;
    gKnownConversions[count] = KnownConversion{function, &ConvertScalarAt<Stored, Expected>};
    gKnownConversionCount.store(count + 1, std::memory_order_release);
}

// uint8_t stands in for "bool" on the stored side so any byte value is safe.
template<class Stored>
void RegisterFromStored(const char* storedName)
{
    // A stored int of 300 arrives as 44 in a UInt8 (300 - 256), and a stored -1 as 65535 in a
    // UInt16.
    RegisterScalarConversion<Stored, uint64_t>(storedName, "UInt64");
    RegisterScalarConversion<Stored, int64_t>(storedName, "SInt64");
    RegisterScalarConversion<Stored, int32_t>(storedName, "int");
    RegisterScalarConversion<Stored, uint32_t>(storedName, "unsigned int");
    RegisterScalarConversion<Stored, uint16_t>(storedName, "UInt16");
    RegisterScalarConversion<Stored, int16_t>(storedName, "SInt16");
    RegisterScalarConversion<Stored, uint8_t>(storedName, "UInt8");
    RegisterScalarConversion<Stored, int8_t>(storedName, "SInt8");
    RegisterScalarConversion<Stored, bool>(storedName, "bool");
}
}

// Linear search for the positioned form of a conversion. Null, or a function registered through
// RegisterConversion alone, gives null, which tells the caller to open the field instead.
ConversionAtFunction FindConversionAt(ConversionFunction function)
{
    const int count = gKnownConversionCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        if (gKnownConversions[i].function == function)
            return gKnownConversions[i].at;
    }
    return nullptr;
}

// Registering a pair again replaces its function. This map has no lock of its own, so registration
// must not overlap with lookups on other threads.
void RegisterConversion(const char* storedType, const char* expectedType, ConversionFunction function)
{
    ConversionMap*& map = ConversionRegistry();
    if (map == nullptr)
        map = VELMO_NEW(ConversionMap, kMemSerialization)(stl_allocator<std::pair<const NamePair, ConversionFunction>, kMemSerialization>(kMemSerialization));
    (*map)[NamePair(storedType, expectedType)] = function;
    RegistriesChanged();
}

uint32_t SafeReadRegistryGeneration()
{
    return gRegistryGeneration.load(std::memory_order_relaxed);
}

ConversionFunction FindConversion(const char* storedType, const char* expectedType)
{
    ConversionMap* map = ConversionRegistry();
    if (map == nullptr || storedType == nullptr || expectedType == nullptr)
        return nullptr;
    auto found = map->find(NamePair(storedType, expectedType));
    return found != map->end() ? found->second : nullptr;
}

// Which pairs exist matters to readers: of the pairs made here, a stored "float" converts only to
// "double", and of the integers only "int" converts to "float". FindConversion returns null for a
// pair nobody registered.
void RegisterAllConversions()
{
    RegisterScalarConversion<float, double>("float", "double");
    RegisterScalarConversion<double, float>("double", "float");
    RegisterScalarConversion<int32_t, float>("int", "float");
    RegisterFromStored<uint64_t>("UInt64");
    RegisterFromStored<int32_t>("int");
    RegisterFromStored<uint32_t>("unsigned int");
    RegisterFromStored<uint16_t>("UInt16");
    RegisterFromStored<int16_t>("SInt16");
    RegisterFromStored<uint8_t>("UInt8");
    RegisterFromStored<int8_t>("SInt8");
    RegisterFromStored<uint8_t>("bool");
}

// Empties the map but keeps it for later registrations. gKnownConversions stays filled: it maps
// function to function and holds no type names.
void ClearConversions()
{
    ConversionMap*& map = ConversionRegistry();
    if (map != nullptr)
        map->clear();
    RegistriesChanged();
}

namespace
{
// The registry's own copy of a key text: several registrants with texts of
// their own may share one key, and each may free its texts once it has
// unregistered, so the key must outlive all of them.
const char* CopyKeyText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(VELMO_MALLOC(kMemSerialization, size));
    std::memcpy(copy, text, size);
    return copy;
}

void FreeKeyTexts(const NamePair& key)
{
    VELMO_FREE(kMemSerialization, const_cast<char*>(key.first));
    VELMO_FREE(kMemSerialization, const_cast<char*>(key.second));
}
}

void RegisterFieldRename(const char* className, const char* formerName, const char* currentName)
{
    Mutex::AutoLock lock(RenameRegistryLock());
    FieldRenameTable*& table = RenameRegistry();
    if (table == nullptr)
        table = VELMO_NEW(FieldRenameTable, kMemSerialization)();
    // Looked up with the caller's texts first; copies are made only for a new key, so an existing
    // entry keeps the ones it owns.
    auto found = table->find(NamePair(className, currentName));
    if (found == table->end())
        found = table->try_emplace(NamePair(CopyKeyText(className), CopyKeyText(currentName))).first;
    // The set keeps this pointer itself, so the former name must live until it is unregistered. If
    // an equal text is already present, the earlier pointer stays.
    found->second.insert(formerName);
    RegistriesChanged();
}

void UnregisterFieldRename(const char* className, const char* formerName, const char* currentName)
{
    Mutex::AutoLock lock(RenameRegistryLock());
    FieldRenameTable* table = RenameRegistry();
    if (table == nullptr)
        return;
    auto found = table->find(NamePair(className, currentName));
    if (found == table->end())
        return;
    // The set compares texts: only the registration made with this former
    // name's pointer goes.
    auto former = found->second.find(formerName);
    if (former != found->second.end() && *former == formerName)
    {
        found->second.erase(former);
        RegistriesChanged();
    }
    if (found->second.empty())
    {
        // Taken out first, because erase destroys the entry that holds the two pointers.
        const NamePair key = found->first;
        table->erase(found);
        FreeKeyTexts(key);
    }
}

bool FormerNameList::Contains(const char* name) const
{
    for (const core_string& former : m_Names)
        if (std::strcmp(former.c_str(), name) == 0)
            return true;
    return false;
}

// Copies each text into a string of its own, so the list stays valid after the lock is released
// and the registrants have freed their names.
void FormerNameList::CopyFrom(const FieldRenameSet& names)
{
    m_Names.clear();
    m_Names.reserve(names.size());
    for (const char* name : names)
        m_Names.push_back(core_string(name));
}

// A table passed in is read without a lock; null means the global registry, read under its lock. A
// null name or no entry gives an empty list.
FormerNameList FindFormerNames(const FieldRenameTable* table, const char* className, const char* currentName)
{
    FormerNameList names;
    if (className == nullptr || currentName == nullptr)
        return names;
    if (table != nullptr)
    {
        auto found = table->find(NamePair(className, currentName));
        if (found != table->end())
            names.CopyFrom(found->second);
        return names;
    }
    Mutex::AutoLock lock(RenameRegistryLock());
    table = RenameRegistry();
    if (table == nullptr)
        return names;
    auto found = table->find(NamePair(className, currentName));
    if (found != table->end())
        names.CopyFrom(found->second);
    return names;
}

void CleanupFieldRenames()
{
    Mutex::AutoLock lock(RenameRegistryLock());
    FieldRenameTable*& table = RenameRegistry();
    if (table != nullptr)
    {
        // The entries hold only pointers, so the key texts have to be freed by hand while the
        // table can still be walked.
        for (const auto& entry : *table)
            FreeKeyTexts(entry.first);
    }
    VELMO_DELETE(table, kMemSerialization);
    table = nullptr;
    RegistriesChanged();
}
