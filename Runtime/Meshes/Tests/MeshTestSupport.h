/*
 * Gives mesh tests an object model in which probe objects log the mesh messages sent to them.
 * SetUp registers one handler, Record, for three mesh messages; it appends to a static list that
 * CountRecords searches. A test can also name a user node for the handler to unlink, which changes
 * the mesh's user list while a message is being delivered.
 */
#pragma once
// A fixture with the object model, the mesh class and message handlers on the
// probe class, so probes can be linked as mesh users and record what they get.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"

struct MeshMessageRecord
{
    Object* receiver;
    std::string message;
    Object* data;
};

class MeshTest : public ObjectModelTest
{
protected:
    // Record is a static function with no fixture to reach, so the list is static too. It outlives
    // a test, which is why SetUp empties it.
    static std::vector<MeshMessageRecord>& Records()
    {
        static std::vector<MeshMessageRecord> records;
        return records;
    }
    // A user that leaves the list while it handles a message.
    static MeshUserNode*& UnlinkWhenTold()
    {
        static MeshUserNode* node = nullptr;
        return node;
    }
    static void Record(Object* receiver, int index, MessageData& data)
    {
        Records().push_back({receiver, GetMessageRegistry().GetMessageName(index), data.object});
        // Taken by reference, so clearing node below clears the shared pointer and the unlink
        // happens once.
        MeshUserNode*& node = UnlinkWhenTold();
        if (node != nullptr && node->GetOwner() == receiver)
        {
            node->Unlink();
            node = nullptr;
        }
    }

    void SetUp() override
    {
        ObjectModelTest::SetUp();
        ResetGraphicsCapabilities();
        RegisterProbeClasses();
        RegisterMeshesClassCallbacks();
        InitializeAllClasses();
        InitializeMessageRegistry();
        for (const EngineMessage* message : {&kOnDidModifyMesh, &kOnDidModifyMeshBounds, &kOnDidModifyMeshDelete})
            RegisterMessageHandler(TestProbe::kClassID, *message, &Record);
        // Comes after the registrations above, so that the tables are built with Record in place.
        BuildMessageHandlerTables();
        Records().clear();
        UnlinkWhenTold() = nullptr;
    }
    void TearDown() override
    {
        // The pointer may name a node local to the test body, which has ended by now, so it is
        // dropped before the objects go.
        UnlinkWhenTold() = nullptr;
        ObjectModelTest::TearDown();
        ResetGraphicsCapabilities();
    }

    static Mesh* NewMesh() { return static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault)); }
    static TestProbe* NewProbe()
    {
        return static_cast<TestProbe*>(ProduceObject(TestProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    static size_t CountRecords(Object* receiver, const char* message)
    {
        size_t n = 0;
        for (const MeshMessageRecord& r : Records())
            n += r.receiver == receiver && r.message == message;
        return n;
    }
};

// Positions of a row of n vertices along x.
inline std::vector<Vector3f> RowOfVertices(uint32_t n, float y = 0.0f)
{
    // With n = 3 and y = 5 this gives (0, 5, 0), (1, 5, 0) and (2, 5, 0), so x tells the vertices
    // apart.
    std::vector<Vector3f> positions(n);
    for (uint32_t i = 0; i < n; ++i)
        positions[i] = Vector3f(float(i), y, 0.0f);
    return positions;
}
