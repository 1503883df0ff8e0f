/*
 * Routes the memory of standard containers through MallocWithLabel and FreeWithLabel, and names
 * the container types built on it. The default label is part of the type, while the label in use
 * is a member that each rebound copy takes along, so a block is freed under the label it was
 * allocated with.
 */
#pragma once
// Standard-library allocator over the labelled allocation functions. The
// label is kept per container and reused for every reallocation; containers
// with different labels compare unequal, so moves between them copy.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"

template<typename T, MemoryLabel DefaultLabel = kMemSTL>
class stl_allocator
{
public:
    typedef T value_type;
    // Must be spelled out: std::allocator_traits can derive a rebind only for templates whose
    // parameters are all types, and DefaultLabel is a value.
    template<typename U>
    struct rebind
    {
        typedef stl_allocator<U, DefaultLabel> other;
    };

    stl_allocator() noexcept = default;
    explicit stl_allocator(MemoryLabel label) noexcept : m_Label(label) {}
    // Node containers convert the allocator to their node type through this constructor; dropping
    // the label here would put nodes under DefaultLabel.
    template<typename U>
    stl_allocator(const stl_allocator<U, DefaultLabel>& other) noexcept : m_Label(other.GetLabel()) {}

    T* allocate(size_t count)
    {
        // The larger of the two wins: a T aligned to 64 gets 64 when the default is 16, a char
        // gets the default.
        size_t alignment = alignof(T) > size_t(kDefaultMemoryAlignment) ? alignof(T) : size_t(kDefaultMemoryAlignment);
        return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignment, m_Label, kAllocateDefault, "", __LINE__));
    }
    void deallocate(T* ptr, size_t) noexcept { FreeWithLabel(ptr, m_Label); }

    MemoryLabel GetLabel() const noexcept { return m_Label; }

    // Equality tells a container that either allocator may free the other's blocks, so it has to
    // compare the labels in use.
    template<typename U>
    bool operator==(const stl_allocator<U, DefaultLabel>& other) const noexcept { return m_Label == other.GetLabel(); }
    template<typename U>
    bool operator!=(const stl_allocator<U, DefaultLabel>& other) const noexcept { return m_Label != other.GetLabel(); }

private:
    MemoryLabel m_Label = DefaultLabel;
};

// The engine's containers as type trees name them.
template<typename T, MemoryLabel Label = kMemDynamicArray>
using dynamic_array = std::vector<T, stl_allocator<T, Label>>;

template<MemoryLabel Label = kMemString>
using basic_core_string = std::basic_string<char, std::char_traits<char>, stl_allocator<char, Label>>;
using core_string = basic_core_string<kMemString>;

// The allocator's value type has to be the map's own pair with a const key, or the container is
// ill-formed.
template<typename K, typename V, MemoryLabel Label = kMemSTL, typename Less = std::less<K>>
using core_map = std::map<K, V, Less, stl_allocator<std::pair<const K, V>, Label>>;

template<typename K, MemoryLabel Label = kMemSTL, typename Less = std::less<K>>
using core_set = std::set<K, Less, stl_allocator<K, Label>>;

template<typename K, typename V, MemoryLabel Label = kMemSTL, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
using core_unordered_map = std::unordered_map<K, V, Hash, Eq, stl_allocator<std::pair<const K, V>, Label>>;
