#pragma once
// Shared by the front-end tests: an error list with look-ups by message and a
// writer of blob entries in the version 201509030 layout.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Shaders/ShaderErrors.h"

// The error list of a test, with look-ups by message text.
class RecordingSink : public Prismal::ShaderErrors
{
public:
    const Prismal::ShaderError* Find(const std::string& text) const
    {
        for (const Prismal::ShaderError& error : GetErrors())
        {
            if (error.message.c_str() == text)
                return &error;
        }
        return nullptr;
    }
    bool Has(const std::string& text) const { return Find(text) != nullptr; }
    std::vector<Prismal::ShaderError> InOrder() const { return {GetErrors().begin(), GetErrors().end()}; }
};

// Builds one entry front to back.
class EntryWriter
{
public:
    EntryWriter& Word(uint32_t value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &value, 4);
        return *this;
    }
    EntryWriter& String(const std::string& text)
    {
        Word(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    EntryWriter& Header(uint32_t programType, const std::vector<std::string>& keywords)
    {
        Word(201509030).Word(programType).Word(0).Word(0).Word(0);
        Word(uint32_t(keywords.size()));
        for (const std::string& keyword : keywords)
            String(keyword);
        return *this;
    }
    EntryWriter& Code(const std::string& code) { return String(code); }
    EntryWriter& Bindings(uint32_t extraMask, const std::vector<std::pair<int, int>>& pairs)
    {
        Word(extraMask).Word(uint32_t(pairs.size()));
        for (const auto& pair : pairs)
            Word(uint32_t(pair.first)).Word(uint32_t(pair.second));
        return *this;
    }
    // name, type, rows, columns, matrix flag, unused, index
    EntryWriter& Param(const std::string& name, uint32_t type, uint32_t rows, uint32_t columns, bool matrix, uint32_t index)
    {
        return String(name).Word(type).Word(rows).Word(columns).Word(matrix ? 1 : 0).Word(0).Word(index);
    }
    EntryWriter& Resource(const std::string& name, uint32_t kind, uint32_t index, uint32_t extra)
    {
        return String(name).Word(kind).Word(index).Word(extra);
    }

    std::vector<uint8_t> bytes;
};

// A blob of entries: count, (offset, size) per entry, then the entries.
inline std::vector<uint8_t> MakeBlob(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> blob(4 + 8 * entries.size());
    uint32_t count = uint32_t(entries.size());
    std::memcpy(blob.data(), &count, 4);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        uint32_t offset = uint32_t(blob.size());
        uint32_t size = uint32_t(entries[i].size());
        std::memcpy(&blob[4 + 8 * i], &offset, 4);
        std::memcpy(&blob[8 + 8 * i], &size, 4);
        blob.insert(blob.end(), entries[i].begin(), entries[i].end());
    }
    return blob;
}
