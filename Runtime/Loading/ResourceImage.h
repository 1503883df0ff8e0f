#pragma once
// The whole contents of a serialized file's companion file ("resG", "res")
// read into memory, handed to object reads through the file's resource
// context. Owned by the serialized file that carries it.
#include <cstddef>
#include <cstdint>

class ResourceImage
{
public:
    ResourceImage() = default;
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    // Reads the file; false (and empty) when it cannot be read whole.
    bool Load(const char* path);
    const uint8_t* GetData() const { return m_Data; }
    size_t GetSize() const { return m_Size; }

private:
    uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
};

// A new image of the file, or null (with an error) when it cannot be read.
ResourceImage* CreateResourceImage(const char* path);
void DestroyResourceImage(ResourceImage* image);
