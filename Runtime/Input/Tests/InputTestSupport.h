#pragma once
// The object model with the input manager's class, one manager in context
// slot 1, and files written with the engine's serialized-file writer.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/StlAllocator.h"

class InputManager;

typedef dynamic_array<uint8_t, kMemSerialization> InputFileBytes;

class InputTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh manager, deleted at tear-down; the first is put in slot 1.
    InputManager* MakeManager();
    InputFileBytes WriteFile(InputManager& manager, bool typeTrees);
    bool ReadFile(const InputFileBytes& bytes, InputManager& manager);

    InputManager* m_Input = nullptr;

private:
    std::vector<InputManager*> m_Managers;
};
