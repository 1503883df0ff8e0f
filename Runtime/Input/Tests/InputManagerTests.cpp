/*
 * Drives the input manager by writing key, mouse and joystick state, and checks what it makes of
 * them. SetKeyState records presses and releases at once, InputBeginFrame turns the held state
 * into axis values, and InputEndFrame clears the per-frame edges and the mouse delta. The later
 * tests store a manager in a serialized file, read it into another one, and check the stored
 * layout and the upgrade of version 1 data. The fixture supplies the manager and deletes it,
 * together with those made inside a test.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/Tests/InputTestSupport.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

namespace
{
class InputManagerTest : public InputTest
{
protected:
    // Runs a whole frame. Axis values can still be read afterwards, but key down and up edges are
    // gone by then, so tests of those call the two halves themselves.
    void Frame(float dt = 0.02f)
    {
        m_Input->InputBeginFrame(dt);
        m_Input->InputEndFrame();
    }
    // The first axis of that name and type.
    const InputAxis& Axis(const char* name, int type)
    {
        for (const InputAxis& axis : m_Input->GetAxes())
            if (axis.GetName() == name && axis.type == type)
                return axis;
        // ADD_FAILURE doesn't leave the function, and a reference has to be returned, so the first
        // axis stands in. This needs a list that isn't empty.
        ADD_FAILURE() << name;
        return m_Input->GetAxes()[0];
    }
};

TEST(KeyNames, FixedNamesAndGaps)
{
    // Codes from both sides of the range edges; an empty name marks a code without one. From 350
    // on, a joystick takes 20 codes, so "joystick 11 button 19" is 350 + 10 * 20 + 19 = 569, and
    // 570 has no name.
    const struct
    {
        int code;
        const char* name;
    } cases[] = {
        {0, ""}, {8, "backspace"}, {13, "return"}, {27, "escape"}, {32, "space"}, {33, "!"}, {37, ""}, {48, "0"},
        {64, "@"}, {65, ""}, {90, ""}, {91, "["}, {97, "a"}, {122, "z"}, {123, ""}, {126, ""}, {127, "delete"},
        {159, ""}, {160, "world 0"}, {255, "world 95"}, {256, "[0]"}, {265, "[9]"}, {266, "[.]"}, {270, "[+]"},
        {271, "enter"}, {272, "equals"}, {273, "up"}, {276, "left"}, {281, "page down"}, {282, "f1"}, {296, "f15"},
        {297, ""}, {299, ""}, {300, "numlock"}, {313, "alt gr"}, {322, "undo"}, {323, "mouse 0"}, {329, "mouse 6"},
        {330, "joystick button 0"}, {349, "joystick button 19"}, {350, "joystick 1 button 0"},
        {364, "joystick 1 button 14"}, {370, "joystick 2 button 0"}, {569, "joystick 11 button 19"}, {570, ""},
        {-1, ""}, {100000, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(std::string(KeyToString(c.code).c_str()), c.name);
        // Codes without a name can't be looked up backwards: the empty string gives 0, whichever
        // code it came from.
        if (c.name[0] != '\0')
        {
            EXPECT_EQ(StringToKey(c.name), c.code);
        }
    }
    // Every name leads back to its own code: no two codes share one.
    int named = 0;
    for (int code = 0; code < kKeyCodeCount; ++code)
    {
        const core_string name = KeyToString(code);
        if (name.empty())
            continue;
        ++named;
        EXPECT_EQ(StringToKey(name.c_str()), code) << name;
    }
    // The sum is 478. Among its terms are 96 "world" keys, 7 mouse buttons, 20 buttons for any
    // joystick, and 220 for 11 joysticks with 20 buttons apiece. A name added to the table must be
    // added here too.
    EXPECT_EQ(named, 8 + 31 + 32 + 96 + 17 + 24 + 23 + 7 + 20 + 220);
    // Lookup is case-sensitive, hence "Right" and "A". The joystick and mouse names are one past
    // the last valid number. The result 0 also means "no key" in an axis.
    for (const char* unknown : {"", "Right", "joystick 12 button 0", "joystick 1 button 20", "A", "mouse 7"})
        EXPECT_EQ(StringToKey(unknown), 0) << unknown;
    EXPECT_EQ(StringToKey(nullptr), 0);
}

TEST_F(InputManagerTest, TheEighteenDefaultAxes)
{
    const InputManager::Axes& axes = m_Input->GetAxes();
    // Stops the test here on a wrong size, since fixed indices up to 17 are read below.
    ASSERT_EQ(axes.size(), 18u);
    // Names repeat, so order matters: index 0 is the "Horizontal" moved by keys and index 9 the
    // one moved by a joystick. A lookup by name alone can't tell them apart, which is why the Axis
    // helper also takes a type.
    const char* const names[] = {"Horizontal", "Vertical", "Fire1", "Fire2", "Fire3", "Jump", "Mouse X", "Mouse Y",
                                 "Mouse ScrollWheel", "Horizontal", "Vertical", "Fire1", "Fire2", "Fire3", "Jump",
                                 "Submit", "Submit", "Cancel"};
    for (size_t i = 0; i < axes.size(); ++i)
        EXPECT_EQ(axes[i].GetName(), names[i]) << i;
    EXPECT_EQ(axes[0].positiveKey, StringToKey("right"));
    EXPECT_EQ(axes[0].altNegativeKey, StringToKey("a"));
    EXPECT_TRUE(axes[0].snap);
    EXPECT_EQ(axes[2].altPositiveKey, StringToKey("mouse 0"));
    EXPECT_EQ(axes[7].axis, 1);
    EXPECT_FLOAT_EQ(axes[9].dead, 0.19f);
    EXPECT_EQ(axes[9].type, kAxisJoystick);
    EXPECT_EQ(axes[15].altPositiveKey, StringToKey("joystick button 0"));
    EXPECT_EQ(axes[16].positiveKey, StringToKey("enter"));
    EXPECT_EQ(axes[17].altPositiveKey, StringToKey("joystick button 1"));
}

// Holding "right" at dt 0.02: sensitivity 3 raises the value by 0.06 a frame;
// releasing returns it at gravity 3; "left" while positive snaps to 0.
TEST_F(InputManagerTest, HorizontalRisesFallsAndSnapsFrameByFrame)
{
    const int right = StringToKey("right");
    const int left = StringToKey("left");
    struct Step
    {
        int pressKey;   // 0: none
        int releaseKey; // 0: none
        float value;
        float raw;
    };
    // A snap uses up its frame: 0.18 goes to 0, and -0.06 follows only in the next one. Gravity
    // needs both keys to be up. With both held the raw value is 0 as well, yet the value stays at
    // -0.06 and doesn't drift back.
    const Step steps[] = {
        {right, 0, 0.06f, 1}, {0, 0, 0.12f, 1}, {0, 0, 0.18f, 1}, {0, 0, 0.24f, 1}, {0, 0, 0.30f, 1},
        {0, right, 0.24f, 0}, {0, 0, 0.18f, 0},
        {left, 0, 0.0f, -1},  // snap
        {0, 0, -0.06f, -1},
        {right, 0, -0.06f, 0}, // both held: unchanged
        {0, left, 0.0f, 1},    // snap the other way
    };
    int frame = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(frame++);
        if (step.pressKey != 0)
            m_Input->SetKeyState(step.pressKey, true);
        if (step.releaseKey != 0)
            m_Input->SetKeyState(step.releaseKey, false);
        // Keys are set before this call, because it is what turns them into axis values; a later
        // change would show one frame late.
        m_Input->InputBeginFrame(0.02f);
        EXPECT_NEAR(Axis("Horizontal", kAxisKeyOrButton).value, step.value, 1e-5f);
        EXPECT_EQ(Axis("Horizontal", kAxisKeyOrButton).rawValue, step.raw);
        m_Input->InputEndFrame();
    }
}

TEST_F(InputManagerTest, JoystickDeadZoneAndClamp)
{
    // The range beyond the dead zone of 0.19 is stretched to fill 0 to 1: 0.595 gives (0.595 -
    // 0.19) / (1 - 0.19) = 0.5. An input of exactly 0.19 still reads 0, and 1.5 ends at 1.
    const struct
    {
        float joystick;
        float expected;
    } cases[] = {{0.1f, 0.0f}, {-0.1f, 0.0f}, {0.19f, 0.0f}, {0.595f, 0.5f}, {-0.595f, -0.5f}, {1.0f, 1.0f},
                 {1.5f, 1.0f}, {-1.5f, -1.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.joystick);
        m_Input->SetJoystickAxis(1, 0, c.joystick);
        Frame();
        EXPECT_NEAR(Axis("Horizontal", kAxisJoystick).value, c.expected, 1e-5f);
    }
}

TEST_F(InputManagerTest, AnyJoystickTakesTheGreatestMagnitudeLowerNumberWinningTies)
{
    // Joystick 0 means any joystick. On axis 0, -0.9 beats 0.8 by magnitude and keeps its sign. On
    // axis 1, 0.5 and -0.5 tie, and joystick 3 wins over joystick 4.
    m_Input->SetJoystickAxis(2, 0, 0.8f);
    m_Input->SetJoystickAxis(1, 0, -0.9f);
    m_Input->SetJoystickAxis(3, 1, 0.5f);
    m_Input->SetJoystickAxis(4, 1, -0.5f);
    m_Input->InputBeginFrame(0.02f);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickAxis(0, 0), -0.9f);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickAxis(0, 1), 0.5f);
    // Out of range reads 0 and writes are ignored.
    m_Input->SetJoystickAxis(12, 0, 1.0f);
    // Joystick 12, axis 28 and -1 lie just outside the valid ranges.
    m_Input->SetJoystickAxis(1, 28, 1.0f);
    m_Input->SetJoystickAxis(-1, 0, 1.0f);
    EXPECT_EQ(m_Input->GetJoystickAxis(12, 0), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickAxis(1, 28), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickAxis(1, -1), 0.0f);
}

TEST_F(InputManagerTest, AxisRawKeepsTheEarlierAxisOnEqualMagnitude)
{
    // The key axis at index 0 reads 1 and the joystick axis at index 9 reads -1. Neither is
    // greater in magnitude, so the earlier one is returned. The raw value is 1 in the first frame,
    // while the smoothed one has only begun to climb.
    m_Input->SetKeyState(StringToKey("right"), true);
    m_Input->SetJoystickAxis(1, 0, -1.0f);
    m_Input->InputBeginFrame(0.02f);
    EXPECT_EQ(m_Input->GetAxisRaw("Horizontal"), 1.0f);
    EXPECT_EQ(m_Input->GetAxisRaw("No such axis"), 0.0f);
}

TEST_F(InputManagerTest, ButtonDownOnlyInTheFrameTheKeyWentDown)
{
    const bool expected[] = {true, false, false};
    m_Input->SetKeyState(kMouseButtonKey0, true);
    for (bool down : expected)
    {
        // Setting a key that is already down must not count as a new press, or GetButtonDown would
        // be true in all three passes.
        m_Input->SetKeyState(kMouseButtonKey0, true); // held every frame, as the emulation does
        m_Input->InputBeginFrame(0.02f);
        EXPECT_EQ(m_Input->GetButtonDown("Fire1"), down);
        EXPECT_TRUE(m_Input->GetMouseButton(0));
        m_Input->InputEndFrame();
    }
    m_Input->SetKeyState(kMouseButtonKey0, false);
    // The release shows without another InputBeginFrame, as the edge is recorded by SetKeyState.
    EXPECT_TRUE(m_Input->GetMouseButtonUp(0));
    EXPECT_FALSE(m_Input->GetButtonDown("Fire1"));
    EXPECT_FALSE(m_Input->GetButtonDown("Mouse X")) << "not a key axis";
}

TEST_F(InputManagerTest, AnInvertedAxisReadsMinusOneWithThePositiveKeyHeld)
{
    // A reference into the manager's own list, so setting invert affects the axis that the frames
    // below update.
    InputAxis& axis = m_Input->GetAxes()[1]; // "Vertical"
    axis.invert = true;
    m_Input->SetKeyState(StringToKey("up"), true);
    // Thirty frames of 0.02 are 0.6 seconds, which lets the value climb to its limit. The raw
    // value needs no such time.
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_FLOAT_EQ(axis.value, -1.0f);
    EXPECT_FLOAT_EQ(axis.rawValue, -1.0f);
}

TEST_F(InputManagerTest, KeyStatesEndFrameAndReset)
{
    const int space = StringToKey("space");
    m_Input->SetKeyState(space, true);
    EXPECT_TRUE(m_Input->GetKeyDown(space));
    // The second press is a repeat. The release then lands in the same frame as the first press,
    // and both edges must stay readable until InputEndFrame.
    m_Input->SetKeyState(space, true);
    m_Input->SetKeyState(space, false);
    EXPECT_TRUE(m_Input->GetKeyUp(space));
    EXPECT_TRUE(m_Input->GetKeyDown(space)) << "pressed and released within one frame";
    m_Input->SetKeyState(space, false);
    m_Input->SetMouseDelta(Vector2f(3, 4));
    m_Input->SetMousePosition(Vector2f(10, 20));
    m_Input->InputEndFrame();
    EXPECT_FALSE(m_Input->GetKeyDown(space));
    EXPECT_FALSE(m_Input->GetKeyUp(space));
    EXPECT_EQ(m_Input->GetMouseDelta(), Vector2f(0, 0));

    m_Input->SetKeyState(space, true);
    m_Input->SetJoystickAxis(5, 5, 0.5f);
    // A frame is run before the reset, so that the axes have been computed from the held key and
    // the joystick.
    Frame();
    m_Input->ResetInputState();
    EXPECT_FALSE(m_Input->GetKey(space));
    EXPECT_EQ(m_Input->GetJoystickAxis(5, 5), 0.0f);
    EXPECT_EQ(Axis("Jump", kAxisKeyOrButton).value, 0.0f);
    EXPECT_EQ(m_Input->GetMousePosition(), Vector2f(10, 20)) << "the position stays";
    // One past the last code and one below the first. There is nothing to compare afterwards: the
    // calls just have to return without touching memory outside the key table.
    m_Input->SetKeyState(kKeyCodeCount, true); // ignored
    m_Input->SetKeyState(-1, true);
}

TEST_F(InputManagerTest, AxesRoundTripWithKeysAsNames)
{
    InputManager::Axes& axes = m_Input->GetAxes();
    // Keeps "Horizontal" and "Vertical". The second is then changed in several fields, and the
    // first shows that untouched axes survive too.
    axes.resize(2);
    axes[1].SetName("Custom");
    axes[1].negativeKey = StringToKey("joystick 11 button 19");
    axes[1].invert = true;
    axes[1].joyNum = 4;
    axes[1].descriptiveName = "Turn";
    // Once with the layout stored in the file and once without it, when the reader has to rely on
    // the class's own layout.
    for (bool typeTrees : {true, false})
    {
        SCOPED_TRACE(typeTrees);
        // A new manager for each pass, so values read in the first can't hide a failure in the
        // second.
        InputManager* read = MakeManager();
        ASSERT_TRUE(ReadFile(WriteFile(*m_Input, typeTrees), *read));
        ASSERT_EQ(read->GetAxes().size(), 2u);
        const InputAxis& axis = read->GetAxes()[1];
        EXPECT_EQ(axis.GetName(), "Custom");
        // The key is stored as the text "joystick 11 button 19" and must come back as its code.
        EXPECT_EQ(axis.negativeKey, 569);
        EXPECT_TRUE(axis.invert);
        EXPECT_EQ(axis.joyNum, 4);
        EXPECT_EQ(axis.descriptiveName, "Turn");
        EXPECT_EQ(read->GetAxisRaw("Custom"), 0.0f);
        EXPECT_EQ(read->GetAxes()[0].positiveKey, StringToKey("right"));
    }
}

TEST_F(InputManagerTest, TheStoredLayoutNamesVersionsAndFlags)
{
    TypeTree tree;
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    m_Input->TransferTypeTree(transfer);
    const int root = 0;
    EXPECT_EQ(tree.NodeAt(root).m_Version, 2);
    const int axes = tree.FirstChild(root);
    ASSERT_NE(axes, TypeTree::kNone);
    EXPECT_STREQ(tree.FieldName(axes), "m_Axes");
    EXPECT_EQ(tree.NodeAt(axes).m_MetaFlag & 0x800, 0x800u);
    const int array = tree.FirstChild(axes);
    // The first child of the array node is passed over; its sibling describes one element.
    const int data = tree.NextSibling(tree.FirstChild(array));
    EXPECT_STREQ(tree.TypeName(data), "InputAxis");
    EXPECT_EQ(tree.NodeAt(data).m_Version, 3);
    const struct
    {
        const char* name;
        bool flagged;
    } fields[] = {{"m_Name", false}, {"descriptiveName", false}, {"descriptiveNegativeName", false},
                  {"negativeButton", true}, {"positiveButton", true}, {"altNegativeButton", true},
                  {"altPositiveButton", true}, {"gravity", false}, {"dead", false}, {"sensitivity", true},
                  {"snap", false}, {"invert", false}, {"type", true}, {"axis", false}, {"joyNum", false}};
    // Walks the children in stored order beside the table. A field that is added, removed or moved
    // breaks a name check, or the last check that no child is left over.
    int child = tree.FirstChild(data);
    for (const auto& field : fields)
    {
        SCOPED_TRACE(field.name);
        ASSERT_NE(child, TypeTree::kNone);
        EXPECT_STREQ(tree.FieldName(child), field.name);
        // Fields inherit the list's flag; the stored ones carry it themselves too.
        if (field.flagged)
        {
            EXPECT_NE(tree.NodeAt(child).m_MetaFlag & 0x800, 0u);
        }
        if (std::strcmp(field.name, "invert") == 0)
        {
            // The flags snap and invert lie side by side, so the alignment comes after the second
            // of them, ahead of type.
            EXPECT_NE(tree.NodeAt(child).m_MetaFlag & AlignAfterFlag, 0u);
        }
        child = tree.NextSibling(child);
    }
    EXPECT_EQ(child, TypeTree::kNone);
}

// Version 1 data: its own axes, then "Submit", "Submit", "Cancel".
struct OldAxis
{
    std::string name;
    std::string positive;
    // The tree records this string as the element's type name, so the old axis must carry the real
    // one's name.
    static const char* GetTypeString() { return "InputAxis"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // The axis element is already at version 3; only the list around it is old. Fields left
        // out here are missing from the stored data, and the reader matches the two present ones
        // by name.
        transfer.SetVersion(3);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(positive, "positiveButton");
    }
};

struct InputManagerV1
{
    std::vector<OldAxis> axes;
    template<class T>
    void Transfer(T& transfer)
    {
        // The manager's current version is 2. Finding 1 in the file is what makes the reader
        // append the three axes.
        transfer.SetVersion(1);
        transfer.Transfer(axes, "m_Axes");
    }
};

TEST_F(InputManagerTest, VersionOneDataGainsSubmitSubmitCancel)
{
    InputManagerV1 old;
    old.axes = {{"Steer", "joystick 3 button 7"}, {"Brake", "no such key"}};
    TypeTree tree;
    {
        // The same Transfer function runs twice, first to describe the layout and then to write
        // the bytes, so the two can't disagree.
        TypeTreeTransfer transfer(tree, kNoTransferOptions);
        // The root node is opened and closed by hand, because the old struct isn't a registered
        // class with a tree of its own.
        transfer.BeginField("Base", "InputManager", nullptr, kNoFieldFlags);
        old.Transfer(transfer);
        transfer.EndField();
    }
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer write(kNoTransferOptions);
    write.Begin(cache);
    old.Transfer(write);
    // The write is ended before the length and the bytes are taken from the cache.
    write.End();
    std::vector<uint8_t> data(static_cast<size_t>(cache.GetLength()));
    cache.CopyTo(data.data());
    SerializedFileWriter writer;
    writer.AddType(kClassInputManager, &tree);
    // The object gets ID 1, the one that ReadFile asks for.
    writer.AddObjectData(1, kClassInputManager, kClassInputManager, data.data(), static_cast<uint32_t>(data.size()));
    InputFileBytes bytes;
    writer.WriteToMemory(bytes);

    InputManager* read = MakeManager();
    ASSERT_TRUE(ReadFile(bytes, *read));
    const InputManager::Axes& axes = read->GetAxes();
    // Two stored axes plus the three appended ones, with the stored ones first.
    ASSERT_EQ(axes.size(), 5u);
    const char* const names[] = {"Steer", "Brake", "Submit", "Submit", "Cancel"};
    for (size_t i = 0; i < axes.size(); ++i)
        EXPECT_EQ(axes[i].GetName(), names[i]) << i;
    EXPECT_EQ(axes[0].positiveKey, StringToKey("joystick 3 button 7"));
    EXPECT_EQ(axes[1].positiveKey, 0) << "an unknown name reads as key 0";
    EXPECT_EQ(axes[4].positiveKey, StringToKey("escape"));
    // The name hash follows the read name: lookups by name find it.
    read->SetKeyState(StringToKey("joystick 3 button 7"), true);
    read->InputBeginFrame(0.02f);
    EXPECT_TRUE(read->GetButtonDown("Steer"));
}

TEST_F(InputManagerTest, ResetToDefaultsRebuildsTheAxesAndEmptiesTheComposition)
{
    // Both pieces of state are moved away from their defaults first, so the checks can't pass on
    // what SetUp left behind.
    m_Input->GetAxes().clear();
    m_Input->SetCompositionString("kana");
    m_Input->ResetToDefaults();
    EXPECT_EQ(m_Input->GetAxes().size(), 18u);
    EXPECT_TRUE(m_Input->GetCompositionString().empty());
    EXPECT_TRUE(m_Input->GetSimulateMouseWithTouches());
    EXPECT_FALSE(m_Input->GetQuitRequested());
}
}
