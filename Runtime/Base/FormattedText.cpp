/*
 * Formats into an inline buffer first and takes a heap block only when the text does not fit.
 */
#include "Runtime/Base/FormattedText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void* SystemAllocate(size_t size) { return std::malloc(size); }
void SystemFree(void* block) { std::free(block); }
}

FormattedText::FormattedText(const char* format, va_list args, AllocateFunction allocate, FreeFunction free)
    : m_Text(m_Inline)
    , m_Length(0)
    , m_Heap(nullptr)
    , m_Free(nullptr)
{
    m_Inline[0] = '\0';
    if (format == nullptr)
        return;
    // Formatting uses up a va_list, so each pass works on its own copy of args.
    va_list inlineArgs;
    va_copy(inlineArgs, args);
    const int length = std::vsnprintf(m_Inline, sizeof(m_Inline), format, inlineArgs);
    va_end(inlineArgs);
    if (length < 0)
    {
        // On a formatting error the text is the caller's raw format string, borrowed and not
        // copied.
        m_Text = format;
        m_Length = std::strlen(format);
        return;
    }
    // The length excludes the terminator, so a length equal to the buffer size already needs the
    // heap.
    if (size_t(length) < sizeof(m_Inline))
    {
        m_Length = size_t(length);
        return;
    }

    // Replaced as a pair, so the block is freed by the allocator it came from.
    if (allocate == nullptr || free == nullptr)
    {
        allocate = &SystemAllocate;
        free = &SystemFree;
    }
    m_Heap = static_cast<char*>(allocate(size_t(length) + 1));
    if (m_Heap == nullptr)
    {
        // Without a heap block the cut text stays in the inline buffer, already terminated.
        m_Length = sizeof(m_Inline) - 1;
        return;
    }
    m_Free = free;
    va_list heapArgs;
    va_copy(heapArgs, args);
    std::vsnprintf(m_Heap, size_t(length) + 1, format, heapArgs);
    va_end(heapArgs);
    m_Text = m_Heap;
    m_Length = size_t(length);
}

FormattedText::~FormattedText()
{
    if (m_Heap != nullptr)
        m_Free(m_Heap);
}
