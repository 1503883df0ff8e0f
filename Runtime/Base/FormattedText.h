#pragma once
// printf-style text that is never cut: formatted into an inline buffer when
// it fits, else into one heap block. For log lines, whose length the caller
// cannot bound (paths, names from files).
#include <cstdarg>
#include <cstddef>

class FormattedText
{
public:
    typedef void* (*AllocateFunction)(size_t size);
    typedef void (*FreeFunction)(void* block);

    // Without functions a long text goes to malloc: this layer sits below the
    // labelled allocator, which itself reports through the base log. Layers
    // above pass their labelled functions. args is not consumed (copied).
    // If the heap block cannot be had, the text is the inline part, cut; if
    // the format itself fails, the text is the format, unexpanded.
    FormattedText(const char* format, va_list args, AllocateFunction allocate = nullptr, FreeFunction free = nullptr)
        __attribute__((format(printf, 2, 0)));
    ~FormattedText();
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;

    // Valid while this object lives.
    const char* c_str() const { return m_Text; }
    size_t length() const { return m_Length; }

    enum { kInlineSize = 512 };

private:
    const char* m_Text;
    size_t m_Length;
    char* m_Heap;
    FreeFunction m_Free;
    char m_Inline[kInlineSize];
};
