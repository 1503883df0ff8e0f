#pragma once
// A UTF-16 text: owned (label UTF16String, freed by the destructor) or
// pointing at someone else's characters (a script string), never freed then.
#include <cstddef>
#include <cstdint>

typedef uint16_t UTF16Char;

class UTF16String
{
public:
    UTF16String() = default;
    // Converts UTF-8; invalid UTF-8 gives an owned buffer of length 0.
    explicit UTF16String(const char* utf8);
    UTF16String(const UTF16String& other);
    UTF16String& operator=(const UTF16String& other);
    ~UTF16String();

    // Refers to a script string's characters without owning them (null: empty).
    void AssignExternal(const UTF16Char* characters, int length);

    const UTF16Char* GetText() const { return m_Text; }
    int GetLength() const { return m_Length; }
    bool IsOwned() const { return m_Owned; }

private:
    void FreeOwned();

    UTF16Char* m_Text = nullptr;
    int m_Length = 0;
    bool m_Owned = false;
};

// Strict UTF-8 to UTF-16 (no overlong forms, surrogates or values past
// U+10FFFF). Writes at most `capacity` units; answers the count, or -1 when the
// input is invalid or does not fit.
int ConvertUTF8ToUTF16(const char* utf8, size_t length, UTF16Char* out, size_t capacity);
