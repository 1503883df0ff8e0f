#pragma once
// A fixture with the object model, the clip classes and message handlers on
// the probe class, so probes linked as users record what the clip sends; and
// a byte builder for stored forms written by hand.
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"

// The classes the fixture registers: defined once in each test program (the
// animator's tests register the animator's classes as well).
void RegisterAnimationTestClasses();

class AnimationClipTest : public ObjectModelTest
{
protected:
    static std::vector<std::pair<Object*, std::string>>& Records()
    {
        static std::vector<std::pair<Object*, std::string>> records;
        return records;
    }
    static void Record(Object* receiver, int index, MessageData&)
    {
        Records().push_back({receiver, GetMessageRegistry().GetMessageName(index)});
    }

    void SetUp() override
    {
        ObjectModelTest::SetUp();
        RegisterProbeClasses();
        RegisterAnimationTestClasses();
        InitializeAllClasses();
        InitializeMessageRegistry();
        for (const EngineMessage* message : {&kOnDidModifyMotion, &kOnDidDeleteMotion})
            RegisterMessageHandler(TestProbe::kClassID, *message, &Record);
        BuildMessageHandlerTables();
        Records().clear();
    }

    static AnimationClip* NewClip()
    {
        return static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    }
    static TestProbe* NewProbe()
    {
        return static_cast<TestProbe*>(ProduceObject(TestProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
};

// Little-endian stored bytes, appended field by field.
struct StoredBytes
{
    std::vector<uint8_t> data;

    StoredBytes& u8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    StoredBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    StoredBytes& i32(int32_t v) { return u32(uint32_t(v)); }
    StoredBytes& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    StoredBytes& floats(std::initializer_list<float> values)
    {
        for (float v : values)
            f32(v);
        return *this;
    }
    StoredBytes& zeros(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            f32(0.0f);
        return *this;
    }
    StoredBytes& align()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
    StoredBytes& text(const char* s)
    {
        u32(uint32_t(std::strlen(s)));
        data.insert(data.end(), s, s + std::strlen(s));
        return align();
    }
    StoredBytes& identity() { return floats({0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}); }
    StoredBytes& append(const StoredBytes& other)
    {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
};
