/*
 * Turns shader property names into int32 values and back. A built-in name becomes a tag combined
 * with its table index, and any other text gets the next running index. SetFromString and IndexOf
 * both end in InternLocked under one mutex, but IndexOf first searches the published hash table
 * without it. Names set before the registry exists are queued and replayed by
 * InitializeFastPropertyNameRegistry. Clean-up frees the tables that those unlocked searches read,
 * so no lookup may be running at that time.
 */
#include "Runtime/Shaders/FastPropertyName.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Hashes.h"
#include "Runtime/Utilities/StringUtilities.h"

#include "Runtime/Shaders/BuiltinParamNames.inc"

// Name tables and counts are kept apart, so a name added to one without the other stops the build
// here.
static_assert(sizeof(kBuiltinVectorNames) / sizeof(kBuiltinVectorNames[0]) == kBuiltinVectorCount, "vector table");
static_assert(sizeof(kBuiltinMatrixNames) / sizeof(kBuiltinMatrixNames[0]) == kBuiltinMatrixCount, "matrix table");
static_assert(sizeof(kBuiltinTexEnvNames) / sizeof(kBuiltinTexEnvNames[0]) == kBuiltinTexEnvCount, "texenv table");

namespace
{
// Compares the characters; a map keyed on const char* would otherwise order its keys by address.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return StrCmp(a, b) < 0; }
};

// One built-in table with its aliases, looked up by exact text. The tables
// are statics, destroyed after the engine's shutdown, when frees through the
// memory manager are no longer done: so they hold no heap memory, only their
// entries sorted by text (of two entries with one text the first added
// wins), searched by halves.
template<size_t Capacity>
class BuiltinTable
{
public:
    BuiltinTable(const char* const* names, int count, const BuiltinParamAlias* aliases, int aliasCount)
        : m_Names(names), m_Count(count)
    {
        // Names go in before aliases, so an alias that repeats a name is ignored, and one with a
        // text of its own leads to the index it was given.
        for (int i = 0; i < count; ++i)
            Insert(names[i], i);
        for (int i = 0; i < aliasCount; ++i)
            Insert(aliases[i].name, aliases[i].index);
    }
    bool Find(const char* text, int& index) const
    {
        const std::string_view key(text);
        const Entry* found = LowerBound(key);
        // The search returns the first entry that is not less than the key. That can be a larger
        // neighbour or the end, so the text has to be compared as well.
        if (found == m_Entries + m_Size || found->text != key)
            return false;
        index = found->index;
        return true;
    }
    // An alias is never returned: a value obtained through one comes back as the table's own name
    // for that index.
    const char* Name(int index) const { return index >= 0 && index < m_Count ? m_Names[index] : "<noninit>"; }

private:
    struct Entry
    {
        // Refers to the characters of the name table without copying them.
        std::string_view text;
        int index;
    };
    const Entry* LowerBound(std::string_view key) const
    {
        return std::lower_bound(m_Entries, m_Entries + m_Size, key, [](const Entry& entry, std::string_view k) { return entry.text < k; });
    }
    void Insert(std::string_view text, int index)
    {
        const Entry* at = LowerBound(text);
        if ((at != m_Entries + m_Size && at->text == text) || m_Size == Capacity)
            return;
        Entry* slot = m_Entries + (at - m_Entries);
        // The tail moves up by one, starting from the back because source and target overlap.
        // Inserting b into a, c, d moves d and then c, and b takes position 1.
        std::move_backward(slot, m_Entries + m_Size, m_Entries + m_Size + 1);
        *slot = Entry{text, index};
        ++m_Size;
    }

    const char* const* m_Names;
    int m_Count;
    Entry m_Entries[Capacity] = {};
    size_t m_Size = 0;
};

template<class T, size_t N>
constexpr size_t CountOf(const T (&)[N])
{
    return N;
}

// Built on the first call, so a lookup does not depend on the order in which static objects are
// initialised. The capacity covers all names and aliases, so no entry is turned away for lack of
// room.
const auto& VectorTable()
{
    static const BuiltinTable<CountOf(kBuiltinVectorNames) + CountOf(kBuiltinVectorAliases)> table(
        kBuiltinVectorNames, kBuiltinVectorCount, kBuiltinVectorAliases, int(CountOf(kBuiltinVectorAliases)));
    return table;
}
const auto& MatrixTable()
{
    static const BuiltinTable<CountOf(kBuiltinMatrixNames) + CountOf(kBuiltinMatrixAliases)> table(
        kBuiltinMatrixNames, kBuiltinMatrixCount, kBuiltinMatrixAliases, int(CountOf(kBuiltinMatrixAliases)));
    return table;
}
const auto& TexEnvTable()
{
    static const BuiltinTable<CountOf(kBuiltinTexEnvNames)> table(kBuiltinTexEnvNames, kBuiltinTexEnvCount, nullptr, 0);
    return table;
}
const auto& PerObjectMatrixTable()
{
    static const BuiltinTable<CountOf(kBuiltinPerObjectMatrixNames)> table(kBuiltinPerObjectMatrixNames, kBuiltinPerObjectMatrixCount,
                                                                             nullptr, 0);
    return table;
}

// One registered text with its value; immutable once published.
struct NameEntry
{
    // Kept so that growing the table needs no new hashing, and so that most mismatches are settled
    // before the text is compared.
    size_t hash;
    size_t length;
    int32_t value;
    const char* text;
};

// Open-addressing index of the entries. Lookups read it without the lock:
// slots are only ever filled (release), and a grown table replaces the old
// one, which stays alive until clean-up.
struct NameTable
{
    // Capacity minus one. The capacity is a power of two, so hash & mask picks a slot: with 1024
    // slots, hash 1027 & 1023 gives slot 3.
    size_t mask;
    std::atomic<const NameEntry*>* slots;
};

size_t HashText(const char* text, size_t length)
{
    return std::hash<std::string_view>()(std::string_view(text, length));
}

// The name registry. The ordered map gives the name order hash lookups walk;
// the hashed table answers lookups. Both point at the registry's own copies.
struct NameRegistry
{
    std::map<const char*, int32_t, CStringLess> byName;
    std::vector<const char*> names; // interned index -> text
    std::vector<NameEntry*> entries;
    std::vector<NameTable*> tables; // the last is current
    size_t count = 0;
};

// Both pointers are kept as given and the queue is never emptied, so the destination and the text
// must still be valid at every initialisation, including one after a clean-up.
struct PendingRequest
{
    FastPropertyName* destination;
    const char* text;
};

// The loading thread interns material property names while the main thread
// does too: every registry access holds the lock.
std::mutex s_Lock;
NameRegistry* s_Registry = nullptr;
// The table that unlocked lookups use; null while there is no registry.
std::atomic<const NameTable*> s_Table{nullptr};
int32_t s_NextIndex = 0; // never reset, so values stay unique for the run
PendingRequest s_Pending[kFastPropertyNamePendingCapacity];
int s_PendingCount = 0; // of kFastPropertyNamePendingCapacity

const NameEntry* FindInTable(const NameTable* table, const char* text, size_t length, size_t hash)
{
    // Steps to the next slot on a collision and wraps around at the end. The loop ends because
    // tables are kept at most half full, so an empty slot always turns up.
    for (size_t slot = hash & table->mask;; slot = (slot + 1) & table->mask)
    {
        // Pairs with the release store in PlaceInTable: whoever sees the pointer also sees the
        // finished entry behind it.
        const NameEntry* entry = table->slots[slot].load(std::memory_order_acquire);
        if (entry == nullptr)
            return nullptr;
        if (entry->hash == hash && entry->length == length && std::memcmp(entry->text, text, length) == 0)
            return entry;
    }
}

NameTable* MakeTable(size_t capacity)
{
    NameTable* table = VELMO_NEW(NameTable, kMemShader)();
    table->mask = capacity - 1;
    table->slots = static_cast<std::atomic<const NameEntry*>*>(
        VELMO_MALLOC(kMemShader, sizeof(std::atomic<const NameEntry*>) * capacity));
    // The block is raw memory, so each atomic is constructed in place before anyone loads from it.
    for (size_t i = 0; i < capacity; ++i)
        new (&table->slots[i]) std::atomic<const NameEntry*>(nullptr);
    return table;
}

void PlaceInTable(NameTable* table, const NameEntry* entry)
{
    // Writers hold the lock, so the search for a free slot can use relaxed loads. Only the final
    // store has to be ordered for readers.
    size_t slot = entry->hash & table->mask;
    while (table->slots[slot].load(std::memory_order_relaxed) != nullptr)
        slot = (slot + 1) & table->mask;
    table->slots[slot].store(entry, std::memory_order_release);
}

void AddToTableLocked(const NameEntry* entry)
{
    NameTable* table = s_Registry->tables.back();
    // Keeps the table at most half full. With 1024 slots the 512th entry still fits, since 512 * 2
    // is not above 1024; the 513th gives 1026 and doubles the table to 2048.
    if ((s_Registry->count + 1) * 2 > table->mask + 1)
    {
        NameTable* grown = MakeTable((table->mask + 1) * 2);
        // The entry being added is not in this list yet, because InternLocked appends it after
        // this call. It is therefore placed once, below.
        for (const NameEntry* old : s_Registry->entries)
            PlaceInTable(grown, old);
        s_Registry->tables.push_back(grown);
        // Published only after the old entries are in, so a reader that picks up the new table
        // misses none of them.
        s_Table.store(grown, std::memory_order_release);
        table = grown;
    }
    PlaceInTable(table, entry);
    ++s_Registry->count;
}

// The caller must hold the lock and have checked that the registry exists.
int32_t InternLocked(const char* text)
{
    const size_t length = std::strlen(text);
    const size_t hash = HashText(text, length);
    // IndexOf may have missed the name just before another thread added it, so the search is
    // repeated under the lock.
    if (const NameEntry* found = FindInTable(s_Registry->tables.back(), text, length, hash))
        return found->value;

    // The caller's text may not live long, so the map, the entry and the index list share this one
    // copy.
    char* copy = static_cast<char*>(VELMO_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, text, length + 1);

    int index = 0;
    int32_t value;
    // The first table that knows the text decides the tag. The per-object matrix table is not
    // consulted here.
    if (VectorTable().Find(text, index))
        value = int32_t(kFastPropertyNameVectorTag | uint32_t(index));
    else if (MatrixTable().Find(text, index))
        value = int32_t(kFastPropertyNameMatrixTag | uint32_t(index));
    else if (TexEnvTable().Find(text, index))
        value = int32_t(kFastPropertyNameTexEnvTag | uint32_t(index));
    else
    {
        // The counter survives a clean-up while the list starts empty. If 40 indices were used
        // before, the first new name gets 40, and the list grows to 41 with null in the earlier
        // places.
        value = s_NextIndex++;
        if (size_t(value) >= s_Registry->names.size())
            s_Registry->names.resize(size_t(value) + 1, nullptr);
        s_Registry->names[size_t(value)] = copy;
    }
    s_Registry->byName.emplace(copy, value);
    NameEntry* entry = VELMO_NEW(NameEntry, kMemShader)(NameEntry{hash, length, value, copy});
    AddToTableLocked(entry);
    s_Registry->entries.push_back(entry);
    return value;
}

void InitRegistry(void*)
{
    InitializeFastPropertyNameRegistry();
}

void CleanupRegistry(void*)
{
    CleanupFastPropertyNameRegistry();
}

// The comma expression runs the registration during static initialisation and leaves 0 for the
// constant.
const int s_Registered = (RegisterStaticInitCleanup(&InitRegistry, &CleanupRegistry, 0), 0);
}

void InitializeFastPropertyNameRegistry()
{
    {
        // The lock covers the set-up only. The replay below calls SetFromString, which takes the
        // same non-recursive mutex and would deadlock inside this block.
        std::lock_guard<std::mutex> lock(s_Lock);
        if (s_Registry != nullptr)
            return;
        VectorTable();
        MatrixTable();
        TexEnvTable();
        PerObjectMatrixTable();
        s_Registry = VELMO_NEW(NameRegistry, kMemShader)();
        s_Registry->tables.push_back(MakeTable(1024));
        s_Table.store(s_Registry->tables.back(), std::memory_order_release);
    }
    // The queue is replayed in order and kept.
    for (int i = 0; i < s_PendingCount; ++i)
        s_Pending[i].destination->SetFromString(s_Pending[i].text);
}

void CleanupFastPropertyNameRegistry()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
        return;
    // Withdrawn before anything is freed, so a lookup that starts now falls through to the lock
    // and then finds no registry.
    s_Table.store(nullptr, std::memory_order_release);
    // The text copies are freed here and nowhere else, as the entries and the index list hold the
    // same pointers.
    for (auto& entry : s_Registry->byName)
        VELMO_FREE(kMemShader, const_cast<char*>(entry.first));
    for (NameEntry* entry : s_Registry->entries)
        VELMO_DELETE(entry, kMemShader);
    for (NameTable* table : s_Registry->tables)
    {
        VELMO_FREE(kMemShader, table->slots);
        VELMO_DELETE(table, kMemShader);
    }
    VELMO_DELETE(s_Registry, kMemShader);
    s_Registry = nullptr;
}

bool IsFastPropertyNameRegistryCreated()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    return s_Registry != nullptr;
}

void FastPropertyName::SetFromString(const char* text)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
    {
        if (s_PendingCount >= int(kFastPropertyNamePendingCapacity))
        {
            FatalErrorString("Too many shader property names requested before the name registry exists");
            return;
        }
        // The member index keeps its old value until the replay; only the address of this object
        // is remembered.
        s_Pending[s_PendingCount++] = {this, text};
        return;
    }
    index = InternLocked(text);
}

// A miss adds the text, so asking for an unknown name registers it. Without a registry nothing is
// queued, and the result is -1.
int32_t FastPropertyName::IndexOf(const char* text)
{
    // Known names are found without the lock.
    if (const NameTable* table = s_Table.load(std::memory_order_acquire))
    {
        const size_t length = std::strlen(text);
        if (const NameEntry* found = FindInTable(table, text, length, HashText(text, length)))
            return found->value;
    }
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
        return -1;
    return InternLocked(text);
}

const char* FastPropertyName::GetName(int32_t value)
{
    // All bits of -1 are set, so it has to be caught before the value is split into tag and index.
    if (value == -1)
        return "<noninit>";
    const uint32_t tag = uint32_t(value) & kFastPropertyNameTagMask;
    const int index = int(uint32_t(value) & kFastPropertyNameIndexMask);
    if (tag == kFastPropertyNameMatrixTag)
        return MatrixTable().Name(index);
    if (tag == kFastPropertyNameTexEnvTag)
        return TexEnvTable().Name(index);
    if (tag == kFastPropertyNameVectorTag)
        return VectorTable().Name(index);
    // An untagged value is a running index into a list that interning may reallocate, hence the
    // lock. The text returned stays valid until clean-up.
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr || size_t(index) >= s_Registry->names.size() || s_Registry->names[size_t(index)] == nullptr)
        return "<noninit>";
    return s_Registry->names[size_t(index)];
}

uint32_t ComputePropertyNameHash(const char* text)
{
    // Keeps the low 28 bits: 0xF2345678 becomes 0x02345678. A hash to be matched by
    // FindPropertyByNameHash must be masked the same way.
    return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text))) & 0x0FFFFFFFu;
}

void FindPropertyByNameHash(uint32_t hash, int32_t& destination)
{
    destination = -1;
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Registry == nullptr)
        return;
    // The loop does not stop at a match, so if two names share a hash, the last in text order
    // wins. Each call hashes every registered name again, and no match leaves -1.
    for (const auto& entry : s_Registry->byName)
    {
        if (ComputePropertyNameHash(entry.first) == hash)
            destination = entry.second;
    }
}

// These lookups need neither the registry nor the lock, since the tables do not change once built.
// On a miss the index is left untouched.
bool FindBuiltinVectorParam(const char* text, int& index) { return VectorTable().Find(text, index); }
bool FindBuiltinMatrixParam(const char* text, int& index) { return MatrixTable().Find(text, index); }
bool FindBuiltinPerObjectMatrixParam(const char* text, int& index) { return PerObjectMatrixTable().Find(text, index); }
