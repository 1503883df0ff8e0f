#pragma once
// The parser's working stacks (the document's value stack and the reader's
// nesting stack) for JSON read here. The library's own stack adds to its top
// pointer before it owns any memory, null plus an offset, on the first push of
// every parse; documents and readers that name JsonStackAllocator get the
// stack below instead, which compares the room left.
#include <cstddef>

#include <rapidjson/internal/stack.h>

// Names the stack below and may lend it a first block its owner keeps (a
// reader holds one inside itself): a short text's parse then takes no memory.
// Longer stacks move to blocks of the engine's serialization label.
struct JsonStackAllocator
{
    static const bool kNeedFree = true;
    char* firstBlock = nullptr;
    size_t firstBlockBytes = 0;
};

namespace rapidjson
{
namespace internal
{
template<>
class Stack<JsonStackAllocator>
{
public:
    Stack(JsonStackAllocator* allocator, size_t initialCapacity) : m_InitialCapacity(initialCapacity)
    {
        if (allocator != nullptr)
            m_Allocator = *allocator;
        UseFirstBlock();
    }
    ~Stack() { Release(); }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    void Swap(Stack& other) noexcept
    {
        internal::Swap(m_Bottom, other.m_Bottom);
        internal::Swap(m_Top, other.m_Top);
        internal::Swap(m_End, other.m_End);
        internal::Swap(m_InitialCapacity, other.m_InitialCapacity);
    }

    void Clear() { m_Top = m_Bottom; }
    // An empty stack gives its memory back (and takes up its first block
    // again); a document keeps it for no parse.
    void ShrinkToFit()
    {
        if (Empty())
            Release();
    }

    template<typename T>
    void Reserve(size_t count = 1)
    {
        if (size_t(m_End - m_Top) < sizeof(T) * count)
            Grow(sizeof(T) * count);
    }
    template<typename T>
    T* Push(size_t count = 1)
    {
        Reserve<T>(count);
        return PushUnsafe<T>(count);
    }
    template<typename T>
    T* PushUnsafe(size_t count = 1)
    {
        T* pushed = reinterpret_cast<T*>(m_Top);
        m_Top += sizeof(T) * count;
        return pushed;
    }
    template<typename T>
    T* Pop(size_t count)
    {
        m_Top -= sizeof(T) * count;
        return reinterpret_cast<T*>(m_Top);
    }
    template<typename T>
    T* Top() const
    {
        return reinterpret_cast<T*>(m_Top - sizeof(T));
    }
    template<typename T>
    T* End() const
    {
        return reinterpret_cast<T*>(m_Top);
    }
    template<typename T>
    T* Bottom() const
    {
        return reinterpret_cast<T*>(m_Bottom);
    }

    // The reader a document starts takes no allocator from it.
    bool HasAllocator() const { return false; }
    JsonStackAllocator& GetAllocator() { return m_Allocator; }

    bool Empty() const { return m_Top == m_Bottom; }
    size_t GetSize() const { return size_t(m_Top - m_Bottom); }
    size_t GetCapacity() const { return size_t(m_End - m_Bottom); }

private:
    // To at least the initial capacity, half as much again as before, and
    // the bytes asked for on top of the current size.
    void Grow(size_t bytes);
    void Release();
    void UseFirstBlock()
    {
        m_Bottom = m_Top = m_Allocator.firstBlock;
        m_End = m_Allocator.firstBlock != nullptr ? m_Allocator.firstBlock + m_Allocator.firstBlockBytes : nullptr;
    }

    char* m_Bottom = nullptr;
    char* m_Top = nullptr;
    char* m_End = nullptr;
    size_t m_InitialCapacity;
    JsonStackAllocator m_Allocator;
};
} // namespace internal
} // namespace rapidjson
