// The native style: state choice, snapping and culling of draws, content
// placement, measuring, and the button and toggle logic, on display 0's GUI
// state of the module the test environment creates. Draws go to a recorder.
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/GUIStyle.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
template<class T>
T* NewObject()
{
    T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

class GUIStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGUIDrawRecorder(&Collect, &m_Draws);
        m_Texture = NewObject<Texture2D>();
        ASSERT_TRUE(m_Texture->InitTexture(16, 16, kTexFormatARGB32, 0));
        m_Other = NewObject<TextRenderingPrivate::Font>();
        GetSharedGUIState().hotControl = 0;
        State().keyboardControl = 0;
        State().changed = 0;
        State().backgroundColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
        BeginPass(kGUIEventRepaint, Vector2f(-100.0f, -100.0f));
    }
    void TearDown() override
    {
        State().clip.Clear();
        SetGUIDrawRecorder(nullptr, nullptr);
        DestroySingleObject(m_Texture);
        DestroySingleObject(m_Other);
        for (Object* object : m_Made)
            DestroySingleObject(object);
    }

    static void Collect(const GUIDrawRecord& record, void* draws)
    {
        static_cast<std::vector<GUIDrawRecord>*>(draws)->push_back(record);
    }
    static GUIState& State() { return GetGUIState(0); }

    // The state's own event of that type at the mouse position, with a clip
    // stack showing (0, 0, 200, 100).
    InputEvent& BeginPass(int type, Vector2f mouse)
    {
        InputEvent& event = State().CurrentEvent();
        event = InputEvent::Cleared(0);
        event.type = type;
        event.mousePosition = mouse;
        State().clip.Begin(event);
        State().clip.Push(event, Rectf(0.0f, 0.0f, 200.0f, 100.0f), Vector2f(0, 0), Vector2f(0, 0), false);
        return event;
    }

    TextRenderingPrivate::Font* NewFont(float lineSpacing, int size)
    {
        auto* font = NewObject<TextRenderingPrivate::Font>();
        font->SetLineSpacing(lineSpacing);
        font->SetFontSize(size);
        m_Made.push_back(font);
        return font;
    }

    std::vector<GUIDrawRecord> m_Draws;
    Texture2D* m_Texture = nullptr;
    Object* m_Other = nullptr; // an object of another class than texture
    std::vector<Object*> m_Made;
};

TEST_F(GUIStyleTest, StateChoiceUsesHoverFocusAndActiveOnlyWithABackground)
{
    GUIStyle style;
    GUIStyleState* states[8];
    for (int i = 0; i < 8; ++i)
        states[i] = style.GetState(i);
    const InstanceID texture = m_Texture->GetInstanceID();
    // Which states have a background (bit i: state i), the flags, the state drawn.
    const struct
    {
        int backgrounds;
        bool hover, active, on, focus;
        int drawn;
        const char* what;
    } cases[] = {
        {0xFF, false, false, false, false, 0, "no flag: normal although every state has a background"},
        {0x00, true, false, false, false, 0, "hover without background keeps normal"},
        {0x02, true, false, false, false, 1, "hover with background"},
        {0x08, false, false, false, true, 3, "focus gives focused"},
        {0x02, false, false, false, true, 1, "focus without focused falls back to hover"},
        {0x06, true, true, false, false, 2, "hover and active give active"},
        {0x04, false, true, false, false, 0, "active without hover stays normal"},
        {0x10, false, false, true, false, 4, "on with no candidate: on-normal with its background"},
        {0x00, false, false, true, false, 0, "on with no candidate and no on-normal background: normal"},
        {0x20, true, false, true, false, 5, "on and hover: on-hover"},
        {0x02, true, false, true, false, 0, "on ignores the off hover state"},
    };
    for (const auto& c : cases)
    {
        for (int i = 0; i < 8; ++i)
            states[i]->background = (c.backgrounds >> i) & 1 ? texture : 0;
        EXPECT_EQ(&style.GetStateToDraw(c.hover, c.active, c.on, c.focus), states[c.drawn]) << c.what;
    }

    // A background ID naming another class counts as none.
    for (int i = 0; i < 8; ++i)
        states[i]->background = 0;
    style.m_Hover.background = m_Other->GetInstanceID();
    style.m_Hover.textColor = ColorRGBAf(1, 0, 0, 1);
    EXPECT_EQ(&style.GetStateToDraw(true, false, false, false), &style.m_Normal);
}

TEST_F(GUIStyleTest, DrawSnapsToWholePointsCullsAboveAndBelowAndConvertsTheColour)
{
    GUIStyle style;
    style.m_Normal.background = m_Texture->GetInstanceID();
    style.m_Border = GUIRectOffset{4, 3, 2, 1};
    State().backgroundColor = ColorRGBAf(0.5f, 1.5f, -1.0f, 1.0f);
    const GUIContentRecord none;

    style.Draw(State(), Rectf(10.4f, 5.0f, 20.2f, 10.0f), none, false, false, false, false);
    ASSERT_EQ(m_Draws.size(), 1u);
    EXPECT_EQ(m_Draws[0].rect, Rectf(10.0f, 5.0f, 21.0f, 10.0f)); // 10 to 31
    EXPECT_EQ(m_Draws[0].color.r, 128);
    EXPECT_EQ(m_Draws[0].color.g, 255);
    EXPECT_EQ(m_Draws[0].color.b, 0);
    EXPECT_EQ(m_Draws[0].left, 4);
    EXPECT_EQ(m_Draws[0].bottom, 1);
    EXPECT_EQ(m_Draws[0].clip, Rectf(0.0f, 0.0f, 200.0f, 100.0f));

    // Above or below the visible (0, 0, 200, 100): nothing; beside it: drawn, the clip cuts it.
    const struct
    {
        Rectf rect;
        bool drawn;
    } cases[] = {
        {Rectf(10, -30, 20, 20), false}, {Rectf(10, 110, 20, 20), false}, {Rectf(-50, 10, 20, 20), true},
        {Rectf(300, 10, 20, 20), true},  {Rectf(10, -20, 20, 20), true},   {Rectf(10, 100, 20, 20), true},
    };
    for (const auto& c : cases)
    {
        m_Draws.clear();
        style.Draw(State(), c.rect, none, false, false, false, false);
        EXPECT_EQ(m_Draws.size(), c.drawn ? 1u : 0u) << c.rect.x << "," << c.rect.y;
    }

    // Overflow grows the background; a fixed size replaces the rectangle's.
    m_Draws.clear();
    style.m_Overflow = GUIRectOffset{1, 2, 3, 4};
    style.m_FixedWidth = 50.0f;
    style.Draw(State(), Rectf(10, 10, 20, 20), none, false, false, false, false);
    ASSERT_EQ(m_Draws.size(), 1u);
    EXPECT_EQ(m_Draws[0].rect, Rectf(9.0f, 7.0f, 53.0f, 27.0f));
}

TEST_F(GUIStyleTest, ContentRectsPlaceAndScaleTheImageBesideTheText)
{
    GUIStyle style;
    style.m_Alignment = 4; // middle centre
    Rectf image, text;
    // C 100 x 32, text 60 wide: a 64 x 64 image scales to 32 x 32.
    style.CalcContentRects(Rectf(0, 0, 100, 32), 64, 64, 60, 16, image, text);
    EXPECT_EQ(image, Rectf(4, 0, 32, 32));
    EXPECT_EQ(text, Rectf(37, 8, 60, 16));

    // Text wider than C: the image stops at 0 rather than turning negative.
    style.CalcContentRects(Rectf(0, 0, 50, 32), 64, 64, 60, 16, image, text);
    EXPECT_EQ(image.width, 0.0f);
    EXPECT_EQ(text.width, 60.0f);

    // Above: centred over the text; image only: centred, never enlarged.
    style.m_ImagePosition = kGUIImageAbove;
    style.CalcContentRects(Rectf(0, 0, 100, 100), 20, 10, 40, 16, image, text);
    EXPECT_EQ(image, Rectf(40, 37, 20, 10));
    EXPECT_EQ(text, Rectf(30, 47, 40, 16));
    style.m_ImagePosition = kGUIImageOnly;
    style.m_Alignment = 0;
    style.CalcContentRects(Rectf(5, 5, 100, 100), 20, 10, 40, 16, image, text);
    EXPECT_EQ(image, Rectf(5, 5, 20, 10));
    EXPECT_EQ(text.width, 0.0f);
    style.m_ImagePosition = 7;
    style.CalcContentRects(Rectf(5, 5, 100, 100), 20, 10, 40, 16, image, text);
    EXPECT_EQ(image.width, 0.0f);
    EXPECT_EQ(text.width, 0.0f);
}

TEST_F(GUIStyleTest, MeasuringWithoutTextFixedSizesLineHeightsAndImageLimits)
{
    GUIStyle style;
    style.m_Padding = GUIRectOffset{2, 3, 4, 5};
    GUIContentRecord empty;
    TextRendering::ITextRendering* module = GetTextRenderingModule();
    SetTextRenderingModule(nullptr);

    // No text module, no font: an empty content measures its padding only.
    style.m_Font = NewFont(13.0f, 16)->GetInstanceID();
    EXPECT_EQ(style.CalcSize(State(), empty), Vector2f(5.0f, 13.0f + 9.0f));
    style.m_FixedWidth = 40.0f;
    style.m_FixedHeight = 30.0f;
    EXPECT_EQ(style.CalcSize(State(), empty), Vector2f(40.0f, 30.0f));
    style.m_FixedWidth = style.m_FixedHeight = 0.0f;

    // Line height: font size 600 acts as 500; a font ID of another class counts as none.
    const struct
    {
        int fontSize;
        float expected;
    } heights[] = {{0, 13.0f}, {16, 13.0f}, {32, 26.0f}, {500, 406.25f}, {600, 406.25f}};
    for (const auto& h : heights)
    {
        style.m_FontSize = h.fontSize;
        EXPECT_FLOAT_EQ(style.GetLineHeight(), h.expected) << h.fontSize;
    }
    style.m_FontSize = 0;
    GUIStyle other;
    other.m_Font = m_Texture->GetInstanceID();
    {
        // No built-in font here either: the look-up is logged and there is no font.
        LogCapture log;
        EXPECT_EQ(other.GetFont(), nullptr);
        EXPECT_EQ(other.GetLineHeight(), 0.0f);
        ASSERT_FALSE(log.GetEntries().empty());
        EXPECT_STREQ(log.GetEntries()[0].message.c_str(), "Couldn't load default font or font material!");
    }

    // A 64 x 64 image under constraints: a height limit scales both sides,
    // and a width limit below the text's width stops at 0.
    GUIContentRecord image;
    Texture2D* big = NewObject<Texture2D>();
    m_Made.push_back(big);
    ASSERT_TRUE(big->InitTexture(64, 64, kTexFormatARGB32, 0));
    image.image = big->GetInstanceID();
    style.m_Padding = GUIRectOffset{};
    EXPECT_EQ(style.CalcSize(State(), image), Vector2f(64.0f, 64.0f));
    EXPECT_EQ(style.CalcSize(State(), image, Vector2f(0.0f, 32.0f)), Vector2f(32.0f, 32.0f));
    EXPECT_EQ(style.CalcSize(State(), image, Vector2f(16.0f, 0.0f)), Vector2f(16.0f, 16.0f));
    style.m_ImagePosition = kGUITextOnly;
    EXPECT_EQ(style.CalcSize(State(), image), Vector2f(0.0f, 13.0f)); // the image is not shown: an empty line
    style.m_ImagePosition = kGUIImageAbove;
    EXPECT_EQ(style.CalcHeight(State(), image, 100.0f), 64.0f);

    // Without a text module the minimum and maximum stay as they were.
    float minWidth = -1.0f, maxWidth = -2.0f;
    style.CalcMinMaxWidth(State(), image, minWidth, maxWidth);
    EXPECT_EQ(minWidth, -1.0f);
    EXPECT_EQ(maxWidth, -2.0f);
    SetTextRenderingModule(module);
}

TEST_F(GUIStyleTest, ButtonsClickOnReleaseInsideAndToggleInvert)
{
    GUIStyle style;
    const GUIContentRecord none;
    const Rectf rect(10, 10, 50, 20);
    ControlIDList list;
    auto pass = [&](int type, Vector2f mouse, uint16_t character = 0) {
        InputEvent& event = BeginPass(type, mouse);
        event.character = character;
        State().BeginOnGUI(list);
        const bool clicked = DoButtonControl(State(), rect, none, style);
        const int id = list.entries.empty() ? 0 : list.entries[0].id;
        State().EndOnGUI();
        return std::make_pair(clicked, id);
    };

    // Left and top edges are inside, right and bottom not.
    const struct
    {
        Vector2f point;
        bool inside;
    } edges[] = {{{10, 10}, true}, {{59.9f, 29.9f}, true}, {{60, 15}, false}, {{15, 30}, false}, {{9.9f, 15}, false}};
    for (const auto& e : edges)
    {
        GetSharedGUIState().hotControl = 0;
        const int id = pass(kGUIEventMouseDown, e.point).second;
        EXPECT_EQ(GetSharedGUIState().hotControl == id, e.inside) << e.point.x << "," << e.point.y;
        EXPECT_EQ(State().CurrentEvent().type == kGUIEventUsed, e.inside);
    }

    // Pressed inside, released outside: no click, the hot control is freed.
    GetSharedGUIState().hotControl = 0;
    pass(kGUIEventMouseDown, Vector2f(20, 20));
    ASSERT_NE(GetSharedGUIState().hotControl, 0);
    EXPECT_FALSE(pass(kGUIEventMouseUp, Vector2f(100, 50)).first);
    EXPECT_EQ(GetSharedGUIState().hotControl, 0);
    EXPECT_EQ(State().changed, 0);

    // Pressed and released inside: a click that sets changed.
    pass(kGUIEventMouseDown, Vector2f(20, 20));
    EXPECT_TRUE(pass(kGUIEventMouseUp, Vector2f(21, 21)).first);
    EXPECT_EQ(State().changed, 1);

    // Space clicks only the control with keyboard focus.
    State().changed = 0;
    const int id = pass(kGUIEventRepaint, Vector2f(0, 0)).second;
    EXPECT_FALSE(pass(kGUIEventKeyDown, Vector2f(0, 0), 32).first);
    State().keyboardControl = id;
    EXPECT_TRUE(pass(kGUIEventKeyDown, Vector2f(0, 0), 32).first);
    EXPECT_EQ(State().CurrentEvent().type, kGUIEventUsed);
    EXPECT_FALSE(pass(kGUIEventKeyDown, Vector2f(0, 0), 'a').first);
    State().keyboardControl = 0;

    // A toggle inverts its value where a button clicks, and sets changed.
    State().changed = 0;
    for (bool value : {false, true})
    {
        BeginPass(kGUIEventMouseDown, Vector2f(20, 20));
        EXPECT_EQ(DoToggleControl(State(), rect, 77, value, none, style), value);
        EXPECT_EQ(GetSharedGUIState().hotControl, 77);
        BeginPass(kGUIEventMouseUp, Vector2f(20, 20));
        EXPECT_EQ(DoToggleControl(State(), rect, 77, value, none, style), !value);
        EXPECT_EQ(State().changed, 1);
    }
}

TEST_F(GUIStyleTest, ControlsRepaintWithHoverActiveAndFocusFromTheirID)
{
    GUIStyle style;
    const InstanceID texture = m_Texture->GetInstanceID();
    Texture2D* hover = NewObject<Texture2D>();
    Texture2D* active = NewObject<Texture2D>();
    Texture2D* focused = NewObject<Texture2D>();
    for (Texture2D* t : {hover, active, focused})
    {
        m_Made.push_back(t);
        ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatARGB32, 0));
    }
    style.m_Normal.background = texture;
    style.m_Hover.background = hover->GetInstanceID();
    style.m_Active.background = active->GetInstanceID();
    style.m_Focused.background = focused->GetInstanceID();
    const GUIContentRecord none;
    const Rectf rect(10, 10, 50, 20);
    // hot control, keyboard control, mouse, the background drawn, mouse used.
    const struct
    {
        int hot, keyboard;
        Vector2f mouse;
        InstanceID drawn;
        int mouseUsed;
    } cases[] = {
        {0, 0, {20, 20}, hover->GetInstanceID(), 1},
        {5, 0, {20, 20}, active->GetInstanceID(), 1},
        {6, 0, {20, 20}, texture, 1}, // another control holds the mouse
        {0, 0, {90, 20}, texture, 0},
        {0, 5, {90, 20}, focused->GetInstanceID(), 0},
    };
    for (const auto& c : cases)
    {
        m_Draws.clear();
        BeginPass(kGUIEventRepaint, c.mouse);
        GetSharedGUIState().hotControl = c.hot;
        State().keyboardControl = c.keyboard;
        State().mouseUsed = 0;
        DrawStyleForControl(State(), style, rect, none, 5, false);
        ASSERT_EQ(m_Draws.size(), 1u);
        EXPECT_EQ(m_Draws[0].texture, c.drawn) << c.hot << " " << c.keyboard << " " << c.mouse.x;
        EXPECT_EQ(State().mouseUsed, c.mouseUsed);
    }
    GetSharedGUIState().hotControl = 0;
    State().keyboardControl = 0;

    // A label draws only in repaint.
    m_Draws.clear();
    BeginPass(kGUIEventMouseDown, Vector2f(20, 20));
    DoLabelControl(State(), rect, none, style);
    EXPECT_TRUE(m_Draws.empty());
    BeginPass(kGUIEventRepaint, Vector2f(20, 20));
    DoLabelControl(State(), rect, none, style);
    ASSERT_EQ(m_Draws.size(), 1u);
    EXPECT_EQ(m_Draws[0].texture, texture); // labels never hover
}
}
