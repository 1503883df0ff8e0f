#pragma once
// The input manager (context slot 1, class 13): the project's virtual input
// axes and the engine's per-frame input state (keys held, pressed and
// released this frame, mouse position and deltas, 12 joysticks of 28 axes,
// the IME state scripts set). The touch emulation and the game-controller
// poll write into it before the frame; the player loop advances it with
// InputBeginFrame / InputEndFrame. Main thread only.
#include "Runtime/Base/ServiceSlots.h"
#include <bitset>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Vector2.h"

enum
{
    kKeyCodeCount = 570,
    kMouseButtonKey0 = 323, // "mouse 0"; buttons 0 to 6 follow
    kJoystickCount = 12,    // 0 is the any-joystick aggregate
    kJoystickAxisCount = 28,
};

// Key code of a name of the fixed table; 0 for "" or an unknown name.
int StringToKey(const char* name);
// The table's name, or "" for a code without one (570 and above included).
core_string KeyToString(int key);

// Axis types.
enum InputAxisType
{
    kAxisKeyOrButton = 0,
    kAxisMouseMovement = 1,
    kAxisJoystick = 2,
};

class InputManager;

struct InputAxis
{
    InputAxis();
    virtual ~InputAxis() = default;

    // Recomputes value and raw value for this frame; dt in seconds.
    virtual void Update(const InputManager& manager, float dt);

    const core_string& GetName() const { return m_Name; }
    void SetName(const char* name);
    uint32_t GetNameHash() const { return m_NameHash; }
    void RehashName();

    core_string m_Name;
    uint32_t m_NameHash;
    core_string descriptiveName;
    core_string descriptiveNegativeName;
    int positiveKey = 0;
    int negativeKey = 0;
    int altPositiveKey = 0;
    int altNegativeKey = 0;
    int joyNum = 0;
    int type = kAxisKeyOrButton;
    float value = 0.0f;
    float rawValue = 0.0f;
    int axis = 0;
    float gravity = 0.0f;
    float dead = 0.001f;
    float sensitivity = 0.1f;
    bool snap = false;
    bool invert = false;

    static constexpr bool kMightContainPPtr = false;
    static const char* GetTypeString() { return "InputAxis"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class InputManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(InputManager, GlobalGameManager, kClassInputManager, false);

    typedef dynamic_array<InputAxis, kMemInput> Axes;
    typedef std::bitset<kKeyCodeCount> KeySet;

    explicit InputManager(MemoryLabel label);
    ~InputManager() override;

    // Destroys the axes, empties the composition text, makes the default axes.
    void ResetToDefaults() override;
    // The consistency check clears the input state.
    void CheckConsistency() override { ResetInputState(); }

    // The 18 default axes, in order.
    static void MakeDefaultAxes(Axes& out);
    // The "Submit", "Submit", "Cancel" rows, appended.
    static void AddSubmitCancelAxes(Axes& out);

    // Joystick aggregation, then every axis in list order; dt is the frame's
    // delta time in seconds.
    void InputBeginFrame(float dt);
    // Clears the one-frame key sets and the mouse and scroll deltas.
    void InputEndFrame();
    // Axis values, key sets, joysticks and deltas to zero; the mouse position stays.
    void ResetInputState();

    // Pressed sets held and, when it was not held, pressed-this-frame;
    // released clears held and, when it was held, sets released-this-frame.
    // Codes outside 0-569 are ignored.
    void SetKeyState(int key, bool pressed);
    bool GetKey(int key) const;          // held
    bool GetKeyDown(int key) const;      // pressed this frame
    bool GetKeyUp(int key) const;        // released this frame
    // Mouse button b (0-6): held or pressed this frame / pressed / released.
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;

    // 0 outside joysticks 0-11 or axes 0-27; writes there are ignored.
    float GetJoystickAxis(int joystick, int axis) const;
    void SetJoystickAxis(int joystick, int axis, float value);

    // Over the axes of that name: the contribution of greatest magnitude
    // (key axes their raw value, others their value); the earlier wins ties.
    float GetAxisRaw(const char* name) const;
    float GetAxis(const char* name) const;
    // Some key axis of that name had one of its keys pressed this frame.
    bool GetButtonDown(const char* name) const;

    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    const Vector2f& GetMouseDelta() const { return m_MouseDelta; }
    void SetMouseDelta(const Vector2f& delta) { m_MouseDelta = delta; }
    const Vector2f& GetScrollDelta() const { return m_ScrollDelta; }
    void SetScrollDelta(const Vector2f& delta) { m_ScrollDelta = delta; }

    const core_string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const char* text) { m_CompositionString = text != nullptr ? text : ""; }
    const Vector2f& GetCompositionCursorPos() const { return m_CompositionCursorPos; }
    void SetCompositionCursorPos(const Vector2f& position) { m_CompositionCursorPos = position; }
    int GetIMECompositionMode() const { return m_IMECompositionMode; }
    void SetIMECompositionMode(int mode) { m_IMECompositionMode = mode; }

    bool GetInputResetRequest() const { return m_InputResetRequest; }
    void SetInputResetRequest(bool request) { m_InputResetRequest = request; }
    bool GetQuitRequested() const { return m_QuitRequested; }
    void SetQuitRequested(bool requested) { m_QuitRequested = requested; }
    bool GetSimulateMouseWithTouches() const { return m_SimulateMouseWithTouches; }
    void SetSimulateMouseWithTouches(bool simulate) { m_SimulateMouseWithTouches = simulate; }

    Axes& GetAxes() { return m_Axes; }
    const Axes& GetAxes() const { return m_Axes; }

private:
    Axes m_Axes;
    KeySet m_Held;
    KeySet m_Pressed;
    KeySet m_Released;
    Vector2f m_MouseDelta = Vector2f(0.0f, 0.0f);
    Vector2f m_ScrollDelta = Vector2f(0.0f, 0.0f);
    Vector2f m_MousePosition = Vector2f(0.0f, 0.0f);
    float m_Joysticks[kJoystickCount][kJoystickAxisCount] = {};
    core_string m_CompositionString;
    Vector2f m_CompositionCursorPos = Vector2f(0.0f, 0.0f);
    bool m_InputResetRequest = false;
    int m_IMECompositionMode = 0;
    bool m_QuitRequested = false;
    bool m_SimulateMouseWithTouches = true;
};

// The manager in context slot 1; the Ptr form answers null when none is loaded.
InputManager& GetInputManager();
InputManager* GetInputManagerPtr();

// The frame's delta time as the player's time manager has it, which lives
// above this module: the player fills the slot (empty: 0, axes then only
// change with raw input).
struct InputTimeServices
{
    float (*frameDeltaTime)();
};
VELMO_SERVICE_RECORD(InputTimeServices, VELMO_SLOT(InputTimeServices, frameDeltaTime, kSlotEngine));
InputTimeServices& GetInputTimeServices();

// The player loop's input steps, each a no-op without a loaded manager.
void InputManagerBeginFrame();
void InputManagerEndFrame();
bool InputManagerGetResetRequest();
void InputManagerResetInputState();
// The quit flag; kept here while no manager is loaded.
bool InputManagerGetQuitRequested();
void InputManagerSetQuitRequested(bool requested);

// Registers class 13 and builds / destroys the key-name map with the class.
void RegisterInputClassCallbacks();
