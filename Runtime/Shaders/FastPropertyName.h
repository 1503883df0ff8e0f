#pragma once
// Shader property and built-in parameter names as process-wide integers.
// A value is -1 (not set), an interned index 0..0x3FFFFFFF, or a built-in
// parameter: 0x40000000|i vector, 0x80000000|i matrix, 0xC0000000|i texture
// environment. Values never change for the life of the process.
#include <cstdint>

enum
{
    kFastPropertyNameTagMask = 0xC0000000u,
    kFastPropertyNameIndexMask = 0x3FFFFFFFu,
    kFastPropertyNameVectorTag = 0x40000000u,
    kFastPropertyNameMatrixTag = 0x80000000u,
    kFastPropertyNameTexEnvTag = 0xC0000000u,
    kFastPropertyNamePendingCapacity = 500,

    kBuiltinPerObjectMatrixCount = 6,
};

struct FastPropertyName
{
    int32_t index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(int32_t value) : index(value) {}

    bool IsValid() const { return index != -1; }
    bool operator==(const FastPropertyName& other) const { return index == other.index; }
    bool operator<(const FastPropertyName& other) const { return index < other.index; }

    // Interns text and writes its value here. Before the registry exists the
    // request is queued (text must then live for the whole run) and written
    // when the registry is created.
    void SetFromString(const char* text);
    const char* GetName() const { return GetName(index); }

    // The value of text, interned when new; -1 before the registry exists.
    static int32_t IndexOf(const char* text);
    // "<noninit>" for -1 and for plain indices never issued.
    static const char* GetName(int32_t value);
};

inline bool IsBuiltinPropertyName(int32_t value)
{
    return value != -1 && uint32_t(value) > kFastPropertyNameIndexMask;
}

// Low 28 bits of the standard CRC-32 of the text.
uint32_t ComputePropertyNameHash(const char* text);
// The value of the registered name (in name order, the last) whose hash is
// hash, or -1.
void FindPropertyByNameHash(uint32_t hash, int32_t& destination);

// The built-in tables, aliases included; the names are the tables' own.
bool FindBuiltinVectorParam(const char* text, int& index);
bool FindBuiltinMatrixParam(const char* text, int& index);
bool FindBuiltinPerObjectMatrixParam(const char* text, int& index);

// The registry's static pair (order 0); public for tests and start-up.
void InitializeFastPropertyNameRegistry();
void CleanupFastPropertyNameRegistry();
bool IsFastPropertyNameRegistryCreated();
