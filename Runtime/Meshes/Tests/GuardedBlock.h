#pragma once
// Test memory whose last byte is the last readable one: the block ends at a
// page boundary and the next page is inaccessible, so a read or write past
// it faults at once, with or without the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

class GuardedBlock
{
public:
    explicit GuardedBlock(size_t size, uint8_t fill = 0) : m_Size(size)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (size + page - 1) / page + 1;
        m_Length = (dataPages + 1) * page;
        void* base = mmap(nullptr, m_Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        m_Base = static_cast<uint8_t*>(base);
        if (mprotect(m_Base + dataPages * page, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        m_Data = m_Base + dataPages * page - size;
        std::memset(m_Data, fill, size);
    }
    ~GuardedBlock() { munmap(m_Base, m_Length); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* Data() { return m_Data; }
    size_t Size() const { return m_Size; }

private:
    uint8_t* m_Base = nullptr;
    uint8_t* m_Data = nullptr;
    size_t m_Size;
    size_t m_Length = 0;
};
