#include "Runtime/Utilities/ConstantString.h"

#include <atomic>
#include <cstring>
#if defined(VELMO_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Utilities/CommonStrings.h"

namespace
{
// Header word in front of an owned block's characters: count in bits 0-15,
// label in bits 16-31.
std::atomic<uint32_t>& HeaderOf(const char* text)
{
    return *reinterpret_cast<std::atomic<uint32_t>*>(const_cast<char*>(text) - sizeof(uint32_t));
}
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "header word must stay 32 bits");

const uint32_t kCountMask = 0xFFFF;

// Adds one reference unless the count has reached its maximum: a saturated
// block is shared for the rest of the run instead of overflowing into the
// label bits.
void AddReference(const char* text)
{
    std::atomic<uint32_t>& header = HeaderOf(text);
    uint32_t value = header.load(std::memory_order_relaxed);
    while ((value & kCountMask) < ConstantString::kMaxReferenceCount)
    {
        if (header.compare_exchange_weak(value, value + 1, std::memory_order_relaxed))
        {
#if defined(VELMO_ADDRESS_SANITIZER)
            // Kept on purpose once saturated: not a leak for the leak checker.
            if ((value & kCountMask) + 1 == ConstantString::kMaxReferenceCount)
                __lsan_ignore_object(text);
#endif
            return;
        }
    }
}

void BuildTable(CommonStringTable& table)
{
    const char* end = kCommonStringsBuffer + kCommonStringsBufferSize - 1; // the trailing empty text stays out
    for (const char* text = kCommonStringsBuffer; text < end; text += std::strlen(text) + 1)
    {
        const uint32_t hash = CommonStringHash(text);
        table.buckets[hash % kCommonStringBucketCount].push_back(CommonStringEntry{hash, text});
    }
    for (CommonStringBucket& bucket : table.buckets)
        bucket.shrink_to_fit();
}
}

uint32_t CommonStringHash(const char* text)
{
    uint32_t h = 0;
    for (const signed char* p = reinterpret_cast<const signed char*>(text); *p != 0; ++p)
    {
        h = (h << 4) + uint32_t(int32_t(*p));
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

namespace
{
std::atomic<CommonStringTable*> g_CommonStringTable{nullptr};

void InitializeCommonStringTable(void*)
{
    GetCommonStringTable();
}

void CleanupCommonStringTable(void*)
{
    VELMO_DELETE(g_CommonStringTable.exchange(nullptr), kMemString);
}

// Made by the static initialisers and released by the clean-ups. Lookups made
// outside that span (static constructors of other modules, tools and tests
// that skip the start-up) build it on demand, so whether a name resolves to
// the common buffer never depends on start-up order: type trees written to
// files must store the same offsets either way.
const int g_CommonStringTableRegistered =
    (RegisterStaticInitCleanup(&InitializeCommonStringTable, &CleanupCommonStringTable, 0), 0);
}

const CommonStringTable* GetCommonStringTable()
{
    CommonStringTable* table = g_CommonStringTable.load(std::memory_order_acquire);
    if (table != nullptr)
        return table;
    static Mutex creation; // function-local: usable from any static constructor
    Mutex::AutoLock lock(creation);
    table = g_CommonStringTable.load(std::memory_order_acquire);
    if (table == nullptr)
    {
        table = VELMO_NEW(CommonStringTable, kMemString)();
        BuildTable(*table);
        g_CommonStringTable.store(table, std::memory_order_release);
    }
    return table;
}

const char* FindCommonString(const CommonStringTable* table, const char* text)
{
    if (text == nullptr)
        return nullptr;
    if (IsCommonStringPointer(text))
        return text;
    if (table == nullptr)
        return nullptr;
    const uint32_t hash = CommonStringHash(text);
    for (const CommonStringEntry& entry : table->buckets[hash % kCommonStringBucketCount])
        if (entry.hash == hash && std::strcmp(entry.text, text) == 0)
            return entry.text;
    return nullptr;
}

ConstantString::ConstantString(const ConstantString& other)
    : m_Text(other.m_Text)
{
    if (m_Text != nullptr && !IsCommonStringPointer(m_Text))
        AddReference(m_Text);
}

ConstantString& ConstantString::operator=(const ConstantString& other)
{
    if (other.m_Text == m_Text)
        return *this;
    // Take the new reference before dropping the old one.
    if (other.m_Text != nullptr && !IsCommonStringPointer(other.m_Text))
        AddReference(other.m_Text);
    Release();
    m_Text = other.m_Text;
    return *this;
}

void ConstantString::Assign(const char* text, MemoryLabel label)
{
    if (text == nullptr)
    {
        SetEmpty();
        return;
    }
    if (const char* common = FindCommonString(text))
    {
        Release();
        m_Text = common;
        return;
    }
    // Copy first: `text` may be this string's own characters.
    const size_t length = std::strlen(text);
    char* block = static_cast<char*>(MallocWithLabel(length + 5, 16, label, kAllocateDefault, "", __LINE__));
    if (block == nullptr)
    {
        SetEmpty();
        return;
    }
    new (block) std::atomic<uint32_t>((uint32_t(label) << 16) | 1u);
    std::memcpy(block + sizeof(uint32_t), text, length + 1);
    Release();
    m_Text = block + sizeof(uint32_t);
}

void ConstantString::SetEmpty()
{
    Release();
    m_Text = kCommonStringsEmpty;
}

void ConstantString::Release()
{
    const char* text = m_Text;
    m_Text = nullptr;
    if (text == nullptr || IsCommonStringPointer(text))
        return;
    std::atomic<uint32_t>& header = HeaderOf(text);
    uint32_t value = header.load(std::memory_order_relaxed);
    for (;;)
    {
        // A saturated count no longer tracks its holders: keep the block.
        if ((value & kCountMask) >= kMaxReferenceCount)
            return;
        if (header.compare_exchange_weak(value, value - 1, std::memory_order_acq_rel))
            break;
    }
    if ((value & kCountMask) == 1)
        FreeWithLabel(const_cast<char*>(text) - sizeof(uint32_t), MemoryLabel(value >> 16));
}

bool ConstantString::IsCommonString() const
{
    return m_Text != nullptr && IsCommonStringPointer(m_Text);
}

MemoryLabel ConstantString::GetOwnedLabel() const
{
    if (m_Text == nullptr || IsCommonStringPointer(m_Text))
        return 0;
    return MemoryLabel(HeaderOf(m_Text).load() >> 16);
}

uint32_t ConstantString::GetReferenceCount() const
{
    if (m_Text == nullptr || IsCommonStringPointer(m_Text))
        return 0;
    return HeaderOf(m_Text).load() & kCountMask;
}

bool ConstantString::operator==(const ConstantString& other) const
{
    return m_Text == other.m_Text || std::strcmp(c_str(), other.c_str()) == 0;
}

bool ConstantString::operator==(const char* other) const
{
    return std::strcmp(c_str(), other != nullptr ? other : "") == 0;
}
