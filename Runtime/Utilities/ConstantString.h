#pragma once
// Immutable, shareable text for names that are set rarely, copied often and
// compared by content. A common string (CommonStrings.h) is pointed at, not
// copied; any other text is copied once into a counted block that carries the
// label it was allocated with, and copies share that block.
#include <cstdint>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StlAllocator.h"

struct CommonStringEntry
{
    uint32_t hash;
    const char* text;
};
enum { kCommonStringBucketCount = 19 };
typedef dynamic_array<CommonStringEntry, kMemString> CommonStringBucket;
struct CommonStringTable
{
    CommonStringBucket buckets[kCommonStringBucketCount];
};

// ELF hash over the bytes read as signed characters.
uint32_t CommonStringHash(const char* text);

// The table of the buffer's texts (19 buckets): made by the static initialisers
// or by the first lookup before them, read-only afterwards; never null.
const CommonStringTable* GetCommonStringTable();
// The buffer's copy of `text`, or null (also for a null text). A pointer
// already inside the buffer is answered unchanged.
const char* FindCommonString(const CommonStringTable* table, const char* text);
inline const char* FindCommonString(const char* text) { return FindCommonString(GetCommonStringTable(), text); }

class ConstantString
{
public:
    ConstantString() = default; // reads as ""
    ConstantString(const char* text, MemoryLabel label) { Assign(text, label); }
    ConstantString(const ConstantString& other);
    ConstantString& operator=(const ConstantString& other);
    ~ConstantString() { Release(); }

    // A null text reads as the empty string.
    void Assign(const char* text, MemoryLabel label);
    void SetEmpty();

    const char* c_str() const { return m_Text != nullptr ? m_Text : kEmpty; }
    bool empty() const { return c_str()[0] == 0; }
    // True when the text points into the common-strings buffer (nothing owned).
    bool IsCommonString() const;
    // Owned block's label and count; 0 for common strings.
    MemoryLabel GetOwnedLabel() const;
    uint32_t GetReferenceCount() const;

    bool operator==(const ConstantString& other) const;
    bool operator!=(const ConstantString& other) const { return !(*this == other); }
    bool operator==(const char* other) const;

    // A block's count saturates here: it is then never freed rather than
    // freed early or under a wrong label.
    static constexpr uint32_t kMaxReferenceCount = 0xFFFF;

private:
    void Release();
    static constexpr const char* kEmpty = "";
    const char* m_Text = nullptr;
};
