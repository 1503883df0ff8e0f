/*
 * Turns key, mouse and joystick state into named virtual axes and answers queries on both. Setters
 * store raw input as it arrives; InputBeginFrame then combines the joysticks and has each axis
 * recompute its value, and InputEndFrame drops the one-frame data. Axis values therefore date from
 * the last InputBeginFrame, while key queries see a SetKeyState at once. Axes hold key codes in
 * memory but key names in stored data, with one table translating both ways.
 */
#include "Runtime/Input/InputManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
const int kInputManagerVersion = 2;
const int kInputAxisVersion = 3;
const FieldMetaFlags kInputFieldFlags = 0x800;

InputTimeServices s_InputTime = {};
// Separate from the manager's own flag, which is used instead whenever a manager is loaded;
// neither is copied into the other.
bool s_QuitRequestedWithoutManager = false;

// Names by code, built once with the class; "" for codes without a name.
struct KeyNameTable
{
    core_string names[kKeyCodeCount];
    core_map<core_string, int, kMemInput> codes;
};
KeyNameTable* s_KeyNames = nullptr;

// Fills both directions together. Names must stay unique, since a repeated one would map to the
// later code alone.
void SetName(KeyNameTable& table, int code, const char* name)
{
    table.names[code] = name;
    table.codes[table.names[code]] = code;
}

// Codes must stay below kKeyCodeCount, the size of names; the highest used is 569, joystick 11
// button 19. TransferKey stores these names, so after a change of spelling old data would read
// back as key 0.
void BuildKeyNames(KeyNameTable& table)
{
    static const struct
    {
        int code;
        const char* name;
    } kNamed[] = {
        {8, "backspace"}, {9, "tab"}, {12, "clear"}, {13, "return"}, {19, "pause"}, {27, "escape"}, {32, "space"},
        {127, "delete"}, {266, "[.]"}, {267, "[/]"}, {268, "[*]"}, {269, "[-]"}, {270, "[+]"}, {271, "enter"},
        {272, "equals"}, {273, "up"}, {274, "down"}, {275, "right"}, {276, "left"}, {277, "insert"}, {278, "home"},
        {279, "end"}, {280, "page up"}, {281, "page down"}, {300, "numlock"}, {301, "caps lock"},
        {302, "scroll lock"}, {303, "right shift"}, {304, "left shift"}, {305, "right ctrl"}, {306, "left ctrl"},
        {307, "right alt"}, {308, "left alt"}, {309, "right cmd"}, {310, "left cmd"}, {311, "left super"},
        {312, "right super"}, {313, "alt gr"}, {314, "compose"}, {315, "help"}, {316, "print screen"},
        {317, "sys req"}, {318, "break"}, {319, "menu"}, {320, "power"}, {321, "euro"}, {322, "undo"},
    };
    for (const auto& entry : kNamed)
        SetName(table, entry.code, entry.name);
    char buffer[32];
    for (int code = 33; code <= 122; ++code)
    {
        // Here the code is the character itself. Capital letters get no name, so "a" gives 97
        // while "A" is unknown and gives 0.
        if (code == 37 || (code >= 65 && code <= 90))
            continue;
        const char text[2] = {char(code), '\0'};
        SetName(table, code, text);
    }
    for (int i = 0; i <= 95; ++i)
    {
        std::snprintf(buffer, sizeof(buffer), "world %d", i);
        SetName(table, 160 + i, buffer);
    }
    for (int i = 0; i <= 9; ++i)
    {
        std::snprintf(buffer, sizeof(buffer), "[%d]", i);
        SetName(table, 256 + i, buffer);
    }
    for (int i = 1; i <= 15; ++i)
    {
        std::snprintf(buffer, sizeof(buffer), "f%d", i);
        SetName(table, 281 + i, buffer);
    }
    for (int i = 0; i <= 6; ++i)
    {
        std::snprintf(buffer, sizeof(buffer), "mouse %d", i);
        SetName(table, kMouseButtonKey0 + i, buffer);
    }
    for (int i = 0; i < 20; ++i)
    {
        std::snprintf(buffer, sizeof(buffer), "joystick button %d", i);
        SetName(table, 330 + i, buffer);
    }
    for (int joystick = 1; joystick <= 11; ++joystick)
    {
        for (int button = 0; button < 20; ++button)
        {
            std::snprintf(buffer, sizeof(buffer), "joystick %d button %d", joystick, button);
            // Each joystick has a block of 20 codes: joystick 2 button 3 is 350 + 20 * 1 + 3 =
            // 373.
            SetName(table, 350 + 20 * (joystick - 1) + button, buffer);
        }
    }
}

void InitializeInputManagerClass()
{
    if (s_KeyNames == nullptr)
    {
        s_KeyNames = VELMO_NEW(KeyNameTable, kMemInput)();
        BuildKeyNames(*s_KeyNames);
    }
}

void CleanupInputManagerClass()
{
    VELMO_DELETE(s_KeyNames, kMemInput);
    s_KeyNames = nullptr;
}

// The map exists from class initialisation to clean-up; callers outside that
// window (tools, tests without the engine) get it built on first use.
KeyNameTable& KeyNames()
{
    InitializeInputManagerClass();
    return *s_KeyNames;
}

// One default axis, with its keys still as names. In InputAxis::Update, gravity and snap matter to
// key axes only, dead to joystick axes only, and axis to the mouse and joystick types.
struct AxisRow
{
    const char* name;
    int type;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    float gravity, dead, sensitivity;
    bool snap;
    int axis;
};

// Rows may share a name: GetAxis compares all of them and returns the strongest, so keyboard and
// joystick can both drive "Horizontal".
const AxisRow kDefaultAxes[] = {
    {"Horizontal", 0, "right", "left", "d", "a", 3, 0.001f, 3, true, 0},
    {"Vertical", 0, "up", "down", "w", "s", 3, 0.001f, 3, true, 0},
    {"Fire1", 0, "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, 0},
    {"Fire2", 0, "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, 0},
    {"Fire3", 0, "left shift", "", "mouse 2", "", 1000, 0.001f, 1000, false, 0},
    {"Jump", 0, "space", "", "", "", 1000, 0.001f, 1000, false, 0},
    {"Mouse X", 1, "", "", "", "", 0, 0, 0.1f, false, 0},
    {"Mouse Y", 1, "", "", "", "", 0, 0, 0.1f, false, 1},
    {"Mouse ScrollWheel", 1, "", "", "", "", 0, 0, 0.1f, false, 2},
    {"Horizontal", 2, "", "", "", "", 0, 0.19f, 1, false, 0},
    {"Vertical", 2, "", "", "", "", 0, 0.19f, 1, false, 1},
    {"Fire1", 0, "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, 0},
    {"Fire2", 0, "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, 0},
    {"Fire3", 0, "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, 0},
    {"Jump", 0, "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, 0},
    {"Submit", 0, "return", "", "joystick button 0", "", 1000, 0.001f, 1000, false, 0},
    {"Submit", 0, "enter", "", "space", "", 1000, 0.001f, 1000, false, 0},
    {"Cancel", 0, "escape", "", "joystick button 1", "", 1000, 0.001f, 1000, false, 0},
};
// AddSubmitCancelAxes copies from this row to the end, so those rows must stay last and this index
// must follow any row inserted before them.
const size_t kSubmitCancelFirstRow = 15;

InputAxis MakeAxis(const AxisRow& row)
{
    // joyNum and invert are not in the row and keep their defaults, so the default joystick axes
    // read joystick 0, the any-joystick aggregate.
    InputAxis axis;
    axis.SetName(row.name);
    axis.type = row.type;
    axis.positiveKey = StringToKey(row.positive);
    axis.negativeKey = StringToKey(row.negative);
    axis.altPositiveKey = StringToKey(row.altPositive);
    axis.altNegativeKey = StringToKey(row.altNegative);
    axis.gravity = row.gravity;
    axis.dead = row.dead;
    axis.sensitivity = row.sensitivity;
    axis.snap = row.snap;
    axis.axis = row.axis;
    return axis;
}

bool NameMatches(const InputAxis& axis, uint32_t hash, const char* name)
{
    return axis.GetNameHash() == hash && std::strcmp(axis.GetName().c_str(), name) == 0;
}

// A key field stored as its name.
template<class TransferFunction>
void TransferKey(TransferFunction& transfer, int& key, const char* fieldName)
{
    // On writing, this name is what gets stored. On reading, the stored name replaces it and is
    // turned back into a code, with 0 for an unknown name.
    core_string name = KeyToString(key);
    transfer.Transfer(name, fieldName, kInputFieldFlags);
    if constexpr (TransferFunction::IsReading())
        key = StringToKey(name.c_str());
}
}

// --- Key names

int StringToKey(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    const KeyNameTable& table = KeyNames();
    auto found = table.codes.find(core_string(name));
    return found != table.codes.end() ? found->second : 0;
}

core_string KeyToString(int key)
{
    if (key < 0 || key >= kKeyCodeCount)
        return core_string();
    return KeyNames().names[key];
}

// --- InputAxis

InputAxis::InputAxis() : m_NameHash(HashCString(""))
{
}

void InputAxis::SetName(const char* name)
{
    m_Name = name != nullptr ? name : "";
    RehashName();
}

void InputAxis::RehashName()
{
    m_NameHash = HashCString(m_Name.c_str());
}

void InputAxis::Update(const InputManager& manager, float dt)
{
    // value is kept inverted between frames, so it is flipped back before the key code builds on
    // it and flipped again at the end: a stored -0.6 becomes 0.6, grows to 0.66 and is stored as
    // -0.66.
    if (invert)
        value = -value;
    switch (type)
    {
        case kAxisJoystick:
        {
            rawValue = manager.GetJoystickAxis(joyNum, axis);
            // Inside the dead zone the result is 0; outside it, the remaining range is stretched
            // so that output starts at 0 and still reaches 1. With dead 0.19 and sensitivity 1, a
            // raw 0.595 gives (0.595 - 0.19) / 0.81 = 0.5.
            const float v = sensitivity * rawValue;
            if (v > 1.0f)
                value = 1.0f;
            else if (v < -1.0f)
                value = -1.0f;
            else if (v > -dead && v < dead)
                value = 0.0f;
            else
                value = (v > 0.0f ? 1.0f : -1.0f) * (std::fabs(v) - dead) / (1.0f - dead);
            break;
        }
        case kAxisMouseMovement:
        {
            // Axis 3 is horizontal scroll; 2 and any number not listed read vertical scroll. The
            // result is not clamped, nor scaled by dt, because the deltas are already amounts per
            // frame.
            switch (axis)
            {
                case 0: rawValue = manager.GetMouseDelta().x; break;
                case 1: rawValue = manager.GetMouseDelta().y; break;
                case 3: rawValue = manager.GetScrollDelta().x; break;
                default: rawValue = manager.GetScrollDelta().y; break;
            }
            value = sensitivity * rawValue;
            break;
        }
        case kAxisKeyOrButton:
        {
            // A key pressed and released within one frame still counts.
            auto down = [&manager](int key) { return manager.GetKey(key) || manager.GetKeyDown(key); };
            const bool positive = down(positiveKey) || down(altPositiveKey);
            const bool negative = down(negativeKey) || down(altNegativeKey);
            rawValue = 0.0f;
            // Opposite keys cancel: the raw value is 0 and value stays where it was. The break
            // leaves only the switch, so the second flip below still runs.
            if (positive && negative)
                break;
            if (positive)
            {
                // With snap, a press against the current direction spends this frame going to 0
                // and starts to grow in the next. Without snap, value travels back gradually,
                // helped by gravity until it crosses 0.
                if (snap && value < 0.0f)
                    value = 0.0f;
                else
                {
                    // From 0, "Horizontal" with sensitivity 3 gains 0.06 a frame at dt 0.02 and
                    // reaches 1 on the 17th. "Fire1" with sensitivity 1000 would gain 20, so the
                    // clamp makes it 1 at once.
                    value += dt * sensitivity;
                    if (value < 0.0f)
                        value += dt * gravity;
                }
                value = std::fmin(value, 1.0f);
                rawValue = 1.0f;
            }
            else if (negative)
            {
                if (snap && value > 0.0f)
                    value = 0.0f;
                else
                {
                    value -= dt * sensitivity;
                    if (value > 0.0f)
                        value -= dt * gravity;
                }
                value = std::fmax(value, -1.0f);
                rawValue = -1.0f;
            }
            else if (gravity != 0.0f)
            {
                // With no key down, value falls towards 0 by gravity per second. The bound at 0
                // stops a large step from crossing over: 0.04 less 0.06 ends at 0. With gravity 0,
                // value stays as it is.
                if (value > 0.0f)
                    value = std::fmax(value - dt * gravity, 0.0f);
                else if (value < 0.0f)
                    value = std::fmin(value + dt * gravity, 0.0f);
            }
            break;
        }
        default:
            break;
    }
    if (invert)
    {
        value = -value;
        rawValue = -rawValue;
    }
}

template<class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kInputAxisVersion);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
    TransferKey(transfer, negativeKey, "negativeButton");
    TransferKey(transfer, positiveKey, "positiveButton");
    TransferKey(transfer, altNegativeKey, "altNegativeButton");
    TransferKey(transfer, altPositiveKey, "altPositiveButton");
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity", kInputFieldFlags);
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.Align();
    transfer.Transfer(type, "type", kInputFieldFlags);
    transfer.Transfer(axis, "axis");
    transfer.Transfer(joyNum, "joyNum");
    // m_Name was filled without SetName, so the hash must be brought in line here; otherwise
    // NameMatches would miss an axis that was just read.
    RehashName();
}

// --- InputManager

InputManager::InputManager(MemoryLabel label) : GlobalGameManager(label)
{
    MakeDefaultAxes(m_Axes);
}

InputManager::~InputManager() = default;

void InputManager::ResetToDefaults()
{
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes(m_Axes);
}

void InputManager::MakeDefaultAxes(Axes& out)
{
    for (const AxisRow& row : kDefaultAxes)
        out.push_back(MakeAxis(row));
}

void InputManager::AddSubmitCancelAxes(Axes& out)
{
    for (size_t i = kSubmitCancelFirstRow; i < sizeof(kDefaultAxes) / sizeof(kDefaultAxes[0]); ++i)
        out.push_back(MakeAxis(kDefaultAxes[i]));
}

void InputManager::InputBeginFrame(float dt)
{
    // The any-joystick value is the one of greatest magnitude; the lower
    // joystick number wins ties.
    for (int k = 0; k < kJoystickAxisCount; ++k)
    {
        // Slot 0 is rebuilt on each call, so a value set on joystick 0 lasts only until then. With
        // 0.4 on joystick 1 and -0.7 on joystick 3 it becomes -0.7. This must precede the axis
        // updates, which may read slot 0.
        m_Joysticks[0][k] = 0.0f;
        for (int j = 1; j < kJoystickCount; ++j)
        {
            if (std::fabs(m_Joysticks[j][k]) > std::fabs(m_Joysticks[0][k]))
                m_Joysticks[0][k] = m_Joysticks[j][k];
        }
    }
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, dt);
}

// Must run after the frame's readers of presses, releases and deltas. Held keys and joystick
// values survive, because they describe a state that lasts until the next change.
void InputManager::InputEndFrame()
{
    m_Pressed.reset();
    m_Released.reset();
    m_MouseDelta = Vector2f(0.0f, 0.0f);
    m_ScrollDelta = Vector2f(0.0f, 0.0f);
}

// Held keys are dropped without being marked released, so GetKeyUp does not report them, and a
// further press report for such a key counts as new. Composition state and the quit and reset
// requests are kept.
void InputManager::ResetInputState()
{
    for (InputAxis& axis : m_Axes)
    {
        axis.value = 0.0f;
        axis.rawValue = 0.0f;
    }
    m_Held.reset();
    m_Pressed.reset();
    m_Released.reset();
    for (auto& joystick : m_Joysticks)
        for (float& value : joystick)
            value = 0.0f;
    m_MouseDelta = Vector2f(0.0f, 0.0f);
    m_ScrollDelta = Vector2f(0.0f, 0.0f);
}

void InputManager::SetKeyState(int key, bool pressed)
{
    if (key < 0 || key >= kKeyCodeCount)
        return;
    if (pressed)
    {
        // Only a change of state is marked, so repeated press reports for a held key do not count
        // again. A press and release within one frame leaves both marks set and the key not held.
        if (!m_Held[size_t(key)])
            m_Pressed.set(size_t(key));
        m_Held.set(size_t(key));
    }
    else
    {
        if (m_Held[size_t(key)])
            m_Released.set(size_t(key));
        m_Held.reset(size_t(key));
    }
}

bool InputManager::GetKey(int key) const
{
    return key >= 0 && key < kKeyCodeCount && m_Held[size_t(key)];
}

bool InputManager::GetKeyDown(int key) const
{
    return key >= 0 && key < kKeyCodeCount && m_Pressed[size_t(key)];
}

bool InputManager::GetKeyUp(int key) const
{
    return key >= 0 && key < kKeyCodeCount && m_Released[size_t(key)];
}

bool InputManager::GetMouseButton(int button) const
{
    // The range test keeps neighbouring codes out: button 7 would be code 330, "joystick button
    // 0". Checking GetKeyDown too catches a click that has already ended.
    return button >= 0 && button <= 6 && (GetKey(kMouseButtonKey0 + button) || GetKeyDown(kMouseButtonKey0 + button));
}

bool InputManager::GetMouseButtonDown(int button) const
{
    return button >= 0 && button <= 6 && GetKeyDown(kMouseButtonKey0 + button);
}

bool InputManager::GetMouseButtonUp(int button) const
{
    return button >= 0 && button <= 6 && GetKeyUp(kMouseButtonKey0 + button);
}

float InputManager::GetJoystickAxis(int joystick, int axis) const
{
    if (joystick < 0 || joystick >= kJoystickCount || axis < 0 || axis >= kJoystickAxisCount)
        return 0.0f;
    return m_Joysticks[joystick][axis];
}

void InputManager::SetJoystickAxis(int joystick, int axis, float value)
{
    if (joystick < 0 || joystick >= kJoystickCount || axis < 0 || axis >= kJoystickAxisCount)
        return;
    m_Joysticks[joystick][axis] = value;
}

float InputManager::GetAxisRaw(const char* name) const
{
    const char* text = name != nullptr ? name : "";
    const uint32_t hash = HashCString(text);
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        if (!NameMatches(axis, hash, text))
            continue;
        // Key axes give -1, 0 or 1 without smoothing. The other types give value, so their
        // sensitivity, inversion and, for joysticks, dead zone still apply.
        const float contribution = axis.type == kAxisKeyOrButton ? axis.rawValue : axis.value;
        if (std::fabs(contribution) > std::fabs(result))
            result = contribution;
    }
    return result;
}

float InputManager::GetAxis(const char* name) const
{
    const char* text = name != nullptr ? name : "";
    const uint32_t hash = HashCString(text);
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        // Axes of one name compete and are not summed: 0.06 from keys and -0.5 from a joystick
        // give -0.5. An unknown name gives 0, just like an axis at rest.
        if (NameMatches(axis, hash, text) && std::fabs(axis.value) > std::fabs(result))
            result = axis.value;
    }
    return result;
}

bool InputManager::GetButtonDown(const char* name) const
{
    const char* text = name != nullptr ? name : "";
    const uint32_t hash = HashCString(text);
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.type != kAxisKeyOrButton || !NameMatches(axis, hash, text))
            continue;
        // Reads the key set, not the axis value, so a press is seen even before the next
        // InputBeginFrame. Negative keys count as well as positive ones.
        if (GetKeyDown(axis.positiveKey) || GetKeyDown(axis.negativeKey) || GetKeyDown(axis.altPositiveKey) ||
            GetKeyDown(axis.altNegativeKey))
            return true;
    }
    return false;
}

template<class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kInputManagerVersion);
    transfer.Transfer(m_Axes, "m_Axes", kInputFieldFlags);
    // Comes after m_Axes has been read, so the added rows land behind the stored ones. Data of
    // version 2 is left alone, even if it lacks these axes.
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Data from before the "Submit" and "Cancel" axes existed gains them.
        if (transfer.IsVersionSmallerOrEqual(1))
            AddSubmitCancelAxes(m_Axes);
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(InputManager)

InputManager& GetInputManager()
{
    return *GetInputManagerPtr();
}

InputManager* GetInputManagerPtr()
{
    return static_cast<InputManager*>(GetManagerFromContext(kInputManagerSlot));
}

InputTimeServices& GetInputTimeServices()
{
    return s_InputTime;
}

void InputManagerBeginFrame()
{
    if (InputManager* manager = GetInputManagerPtr())
        manager->InputBeginFrame(s_InputTime.frameDeltaTime != nullptr ? s_InputTime.frameDeltaTime() : 0.0f);
}

void InputManagerEndFrame()
{
    if (InputManager* manager = GetInputManagerPtr())
        manager->InputEndFrame();
}

bool InputManagerGetResetRequest()
{
    const InputManager* manager = GetInputManagerPtr();
    // Only reports the request. ResetInputState does not withdraw it; SetInputResetRequest(false)
    // does.
    return manager != nullptr && manager->GetInputResetRequest();
}

void InputManagerResetInputState()
{
    if (InputManager* manager = GetInputManagerPtr())
        manager->ResetInputState();
}

bool InputManagerGetQuitRequested()
{
    const InputManager* manager = GetInputManagerPtr();
    return manager != nullptr ? manager->GetQuitRequested() : s_QuitRequestedWithoutManager;
}

void InputManagerSetQuitRequested(bool requested)
{
    if (InputManager* manager = GetInputManagerPtr())
        manager->SetQuitRequested(requested);
    else
        s_QuitRequestedWithoutManager = requested;
}

void RegisterInputClassCallbacks()
{
    RegisterClassCallbacks(InputManager::kClassID, &RegisterObjectClass<InputManager>, &InitializeInputManagerClass, nullptr,
                           &CleanupInputManagerClass);
}
