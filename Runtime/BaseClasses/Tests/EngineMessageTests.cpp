/*
 * Tests how engine messages get their indices and how handlers are found for a receiver's class.
 * Messages are indexed by name when the registry is initialized; tests then register handlers,
 * call BuildMessageHandlerTables to check them and spread them down the class tree, and dispatch.
 * The handlers append to the shared list gDeliveries, which the fixture clears before each test,
 * so a check can tell which handler ran, for whom and how often. The last test builds a registry
 * of its own from local records.
 */
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// One handler call as it arrived, written by NamedHandler.
struct Delivery
{
    std::string handler;
    Object* receiver;
    int messageIndex;
    int32_t intValue;
};
std::vector<Delivery> gDeliveries;

// Handlers are plain function pointers without state of their own. The template argument gives
// each one a separate function and picks its name from the table, so it must stay within 0 to 5.
template<int Tag>
void NamedHandler(Object* receiver, int messageIndex, MessageData& data)
{
    static const char* const names[] = {"transform", "behaviour", "camera", "catch-all", "collider", "rigidbody"};
    gDeliveries.push_back(Delivery{names[Tag], receiver, messageIndex, data.intValue});
}

// The answer ScriptWillHandle gives for any receiver and message. SetUp turns it back on, because
// one test switches it off.
bool gScriptImplements = true;
bool ScriptWillHandle(Object*, int, MessageData&)
{
    return gScriptImplements;
}

class EngineMessageTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The class tree has to be in place before any test builds the handler tables, since
        // inheritance follows it.
        RegisterEngineClassTable();
        InitializeMessageRegistry();
        gDeliveries.clear();
        gScriptImplements = true;
    }

    MessageRegistry& Registry() { return GetMessageRegistry(); }
};

TEST_F(EngineMessageTest, IndicesFollowTheByteOrderOfNames)
{
    // One message is defined but kept out of the index, so 71 definitions give the indices 0 to
    // 69.
    EXPECT_EQ(GetEngineMessageCount(), 71);
    EXPECT_EQ(Registry().GetMessageCount(), 70);
    // Byte order puts a name before its own extensions, hence OnAnimatorMove at 2 and
    // OnAnimatorMoveBuiltin at 3. Adding or renaming an indexed message shifts those that sort
    // after it.
    const std::pair<const EngineMessage*, int> expected[] = {
        {&kForceRecreateCollider, 0},
        {&kOnAnimatorIK, 1},
        {&kOnAnimatorMove, 2},
        {&kOnAnimatorMoveBuiltin, 3},
        {&kOnTriggerStay2D, 67},
        {&kOnUpdateCollider2D, 68},
        {&kOnWillRenderObject, 69},
        {&kOnDestroyedComponent, -1},
    };
    for (const auto& entry : expected)
    {
        SCOPED_TRACE(entry.first->name);
        EXPECT_EQ(entry.first->index, entry.second);
        // Name and entry lookups take an index into the table, so the record with -1 must not
        // reach them.
        if (entry.second >= 0)
        {
            EXPECT_STREQ(Registry().GetMessageName(entry.second), entry.first->name);
            EXPECT_EQ(Registry().FindMessageIndex(entry.first->name), entry.second);
            EXPECT_EQ(Registry().GetMessageEntry(entry.second).index, entry.second);
        }
    }
    // A message left out of the index cannot be found by name either, although its record exists.
    EXPECT_EQ(Registry().FindMessageIndex("OnDestroyedComponent"), -1);
    EXPECT_EQ(Registry().GetParameterClassID(kOnTriggerEnter.index), kClassCollider);
    EXPECT_STREQ(Registry().GetMessageEntry(kOnPlayerConnected.index).scriptParameterType, "NetworkPlayer");
    // Every indexed message is in strictly ascending byte order.
    for (int i = 1; i < Registry().GetMessageCount(); ++i)
        EXPECT_LT(std::string(Registry().GetMessageName(i - 1)), std::string(Registry().GetMessageName(i)));
}

TEST_F(EngineMessageTest, HandlersAreInheritedNearestBaseFirst)
{
    RegisterMessageHandler(kClassTransform, kOnTransformChanged, &NamedHandler<0>, kMessageParamInt);
    RegisterMessageHandler(kClassBehaviour, kOnTransformChanged, &NamedHandler<1>, kMessageParamInt);
    // Camera registers without naming a parameter kind. That is accepted for an int message, and
    // the payload still arrives, as the shared intValue check below shows.
    RegisterMessageHandler(kClassCamera, kOnTransformChanged, &NamedHandler<2>);
    BuildMessageHandlerTables();
    // Far more than the number of classes in the engine table: the count follows the range of
    // class IDs, gaps included.
    EXPECT_EQ(Registry().GetClassCount(), 321);

    struct Case
    {
        ClassID receiverClass;
        const char* expectedHandler; // null: not delivered
    };
    const Case cases[] = {
        {kClassTransform, "transform"},
        {kClassRectTransform, "transform"}, // inherited
        {kClassBehaviour, "behaviour"},
        {kClassAnimator, "behaviour"},      // through DirectorPlayer
        {kClassCamera, "camera"},           // own handler wins
        {kClassGameObject, nullptr},
        {kClassComponent, nullptr},         // bases do not inherit from derived classes
        {kClassMeshRenderer, nullptr},
    };
    // One probe serves all the cases, because DispatchEngineMessage goes by the class passed to it
    // and not by the receiver's own.
    TestProbe receiver(kMemBaseObject);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(GetClassNameByID(c.receiverClass));
        gDeliveries.clear();
        MessageData data = MessageData::FromInt(0x0B);
        const bool delivered = DispatchEngineMessage(&receiver, c.receiverClass, kOnTransformChanged, data);
        // HandlesMessage and the result of the dispatch must agree, so a caller may ask first and
        // skip preparing the data.
        EXPECT_EQ(Registry().HandlesMessage(c.receiverClass, kOnTransformChanged.index), c.expectedHandler != nullptr);
        EXPECT_EQ(delivered, c.expectedHandler != nullptr);
        if (c.expectedHandler != nullptr)
        {
            // Exactly one delivery: the nearest handler replaces those of the bases. For Camera
            // the Behaviour handler must not run as well.
            ASSERT_EQ(gDeliveries.size(), 1u);
            EXPECT_EQ(gDeliveries[0].handler, c.expectedHandler);
            EXPECT_EQ(gDeliveries[0].receiver, &receiver);
            EXPECT_EQ(gDeliveries[0].intValue, 0x0B);
            EXPECT_EQ(gDeliveries[0].messageIndex, kOnTransformChanged.index);
        }
        else
        {
            EXPECT_TRUE(gDeliveries.empty());
        }
    }
}

TEST_F(EngineMessageTest, AMismatchedParameterKindIsReportedAndNeverDelivered)
{
    // Component is a base of Collider, yet that is not enough: the handler must name exactly the
    // class the message carries. This shows in the report as 2 (Component) against 56 (Collider).
    RegisterMessageHandler(kClassRigidbody, kOnTriggerEnter, &NamedHandler<5>, kClassComponent);
    RegisterMessageHandler(kClassBoxCollider, kOnTriggerEnter, &NamedHandler<4>, kClassCollider);
    RegisterCatchAllMessageHandler(kClassRigidbody, &NamedHandler<3>, &ScriptWillHandle);
    // Capturing starts before the build because the parameter check is made there, not when the
    // handler is registered.
    LogCapture log;
    BuildMessageHandlerTables();
    EXPECT_EQ(log.CountMessage("The message: OnTriggerEnter in the class with classID: 54 uses a parameter type that is different from the message's parameter type: 2 != 56."), 1u);
    EXPECT_FALSE(Registry().HandlesMessage(kClassRigidbody, kOnTriggerEnter.index));
    EXPECT_TRUE(Registry().HandlesMessage(kClassBoxCollider, kOnTriggerEnter.index));

    TestProbe receiver(kMemBaseObject);
    // The parameter class travels beside the pointer, so a null object still has a kind.
    MessageData data = MessageData::FromObject(nullptr, kClassCollider);
    EXPECT_FALSE(DispatchEngineMessage(&receiver, kClassRigidbody, kOnTriggerEnter, data));
    EXPECT_TRUE(gDeliveries.empty()); // not even through the catch-all
}

TEST_F(EngineMessageTest, CatchAllTakesOnlyScriptVisibleMessages)
{
    RegisterCatchAllMessageHandler(kClassScriptBehaviour, &NamedHandler<3>, &ScriptWillHandle);
    // Gives the script class one specific handler beside its catch-all, so the test can tell the
    // two routes apart.
    RegisterMessageHandler(kClassScriptBehaviour, kOnDidAddComponent, &NamedHandler<1>, kClassComponent);
    BuildMessageHandlerTables();

    TestProbe receiver(kMemBaseObject);
    MessageData data = MessageData::FromBool(true);
    EXPECT_TRUE(DispatchEngineMessage(&receiver, kClassScriptBehaviour, kOnApplicationPause, data));
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].handler, "catch-all");
    EXPECT_EQ(gDeliveries[0].messageIndex, kOnApplicationPause.index);

    // Option 0: no catch-all delivery; a specific handler is still used.
    MessageData empty;
    // Script behaviours inherit no handler for this message here, and the catch-all does not take
    // it, so the dispatch reports that nothing was delivered.
    EXPECT_FALSE(DispatchEngineMessage(&receiver, kClassScriptBehaviour, kOnTransformChanged, empty));
    EXPECT_TRUE(DispatchEngineMessage(&receiver, kClassScriptBehaviour, kOnDidAddComponent, empty));
    EXPECT_EQ(gDeliveries.back().handler, "behaviour");

    // The will-handle test asks the script for catch-all messages only.
    EXPECT_TRUE(ClassWillHandleMessage(&receiver, kClassScriptBehaviour, kOnApplicationPause));
    // Only the answer for kOnApplicationPause changes with this flag. A specific handler counts as
    // handling without the script being asked, and a message with no route stays unhandled either
    // way.
    gScriptImplements = false;
    EXPECT_FALSE(ClassWillHandleMessage(&receiver, kClassScriptBehaviour, kOnApplicationPause));
    EXPECT_TRUE(ClassWillHandleMessage(&receiver, kClassScriptBehaviour, kOnDidAddComponent));
    EXPECT_FALSE(ClassWillHandleMessage(&receiver, kClassScriptBehaviour, kOnTransformChanged));
}

TEST_F(EngineMessageTest, SendingToAComponentUsesItsHeaderClass)
{
    RegisterProbeClasses();
    RegisterMessageHandler(kClassEditorExtension, kOnLayersChanged, &NamedHandler<1>);
    BuildMessageHandlerTables();
    // The class is not passed along this time: it is read from the object, so the probe must be a
    // registered, produced object whose header carries its class ID.
    Object* probe = ProduceObject(TestProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    MessageData empty;
    EXPECT_TRUE(SendEngineMessageToComponent(probe, kOnLayersChanged, empty)); // inherited from EditorExtension
    EXPECT_FALSE(SendEngineMessageToComponent(probe, kOnDidModifyMesh, empty));
    EXPECT_FALSE(SendEngineMessageToComponent(nullptr, kOnLayersChanged, empty));
    // The unhandled message and the null receiver both returned false and left no record behind.
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].receiver, probe);
}

TEST_F(EngineMessageTest, UnindexedMessagesCannotBeRegisteredOrSent)
{
    LogCapture log;
    // Registration is refused with a log entry because the message has index -1 and therefore no
    // place in the tables.
    RegisterMessageHandler(kClassTransform, kOnDestroyedComponent, &NamedHandler<0>);
    EXPECT_EQ(log.CountContaining("OnDestroyedComponent cannot be registered"), 1u);
    BuildMessageHandlerTables();
    TestProbe receiver(kMemBaseObject);
    MessageData empty;
    // Dispatch has to reject the index -1 itself before any table lookup.
    EXPECT_FALSE(DispatchEngineMessage(&receiver, kClassTransform, kOnDestroyedComponent, empty));
    EXPECT_TRUE(gDeliveries.empty());
}

// Uses a local registry and local records, so the global message table is not involved.
// AssignIndices writes the result back into each record, which is why they are passed as mutable
// pointers.
TEST(EngineMessageIndices, ConflictingDefinitionsAreReportedAndTheFirstWins)
{
    EngineMessage first = {"OnPoke", nullptr, -1, kMessageParamInt, 1};
    EngineMessage sameName = {"OnPoke", "PokeKind", -1, kMessageParamFloat, 0};
    EngineMessage other = {"OnAlpha", nullptr, -1, 0, 0};
    EngineMessage hidden = {"OnHidden", nullptr, -1, 0, kMessageDontIndex};
    EngineMessage* records[] = {&first, &sameName, &other, &hidden};

    MessageRegistry registry;
    LogCapture log;
    registry.AssignIndices(records, 4);
    const char* conflict = "There are conflicting definitions of the message: OnPoke. The parameter of one message has to be the same across all definitions of that message.";
    // Both differences are reported with the same text: null against "PokeKind" for the script
    // type, and int against float for the parameter class.
    EXPECT_EQ(log.CountMessage(conflict), 2u); // parameter class and script type differ
    EXPECT_EQ(log.CountMessage("There are conflicting options of the message: OnPoke"), 1u);
    EXPECT_EQ(registry.GetMessageCount(), 2);
    // Sorted by name, OnAlpha gets 0 and OnPoke 1. The two OnPoke records share that index, so the
    // count is 2, and the hidden record keeps -1.
    EXPECT_EQ(other.index, 0);
    EXPECT_EQ(first.index, 1);
    EXPECT_EQ(sameName.index, 1);
    EXPECT_EQ(hidden.index, -1);
    // The parameter class comes from the first record; the float of the second is dropped.
    EXPECT_EQ(registry.GetParameterClassID(1), kMessageParamInt);
}
}
