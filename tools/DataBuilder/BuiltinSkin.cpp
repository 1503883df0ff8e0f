/*
 * Generates the built-in GUI skin from two tables: one describes small background textures, the
 * other the styles that use them. BuildBuiltinSkinTexture paints a texture looked up by name, and
 * BuildBuiltinSkin creates a script style object for each recipe and stores it in a field of the
 * skin. The tables are linked by texture names alone, which the caller's textureID turns into
 * instance IDs. The script classes and the GUIStyle hooks must be available before the skin is
 * built.
 */
#include "tools/DataBuilder/BuiltinSkin.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptGUIStyleField.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// How a 16 x 16 background is drawn: a frame round a fill, with clear
// corners; bands and dots for slider tracks and thumbs; a check box at the
// left for toggles.
enum class Shape
{
    kPanel,
    kHorizontalBand,
    kVerticalBand,
    kDot,
    // The box sits at the left because a toggle's label is drawn to the right of it.
    kCheckBox,
};

// One background picture: a shape and the two colours that ShapeTexel fills it with.
struct SkinTexture
{
    // The lookup key, compared exactly; a style recipe has to spell it the same way, as with
    // "slidert humb hover.png".
    const char* name;
    Shape shape;
    ColorRGBA32 frame, fill;
    // ShapeTexel reads this for kCheckBox and ignores it for the other shapes.
    bool mark; // toggles that are on: a dot in the box
};

// The shared colours stand above the table because objects in one file are initialised from top to
// bottom, and the table copies them.
const ColorRGBA32 kRose(160, 50, 100, 255);
const ColorRGBA32 kDeepRose(120, 30, 80, 255);

// Hover and active variants keep the shape of their base picture and change colours, so a control
// does not appear to move or resize when its state changes.
const SkinTexture kSkinTextures[] = {
    {"GameSkin/box.png", Shape::kPanel, ColorRGBA32(196, 64, 128, 255), ColorRGBA32(255, 228, 240, 210), false},
    {"GameSkin/button.png", Shape::kPanel, kRose, ColorRGBA32(236, 120, 170, 255), false},
    {"GameSkin/button hover.png", Shape::kPanel, kRose, ColorRGBA32(248, 156, 196, 255), false},
    {"GameSkin/button active.png", Shape::kPanel, kDeepRose, ColorRGBA32(196, 76, 128, 255), false},
    {"GameSkin/button on.png", Shape::kPanel, kDeepRose, ColorRGBA32(178, 70, 140, 255), false},
    {"GameSkin/button on hover.png", Shape::kPanel, kDeepRose, ColorRGBA32(204, 92, 160, 255), false},
    {"GameSkin/horizontal scrollbar.png", Shape::kPanel, ColorRGBA32(200, 150, 180, 255), ColorRGBA32(240, 214, 228, 255), false},
    {"GameSkin/horizontal scrollbar thumb.png", Shape::kPanel, kRose, ColorRGBA32(210, 110, 160, 255), false},
    {"GameSkin/vertical scrollbar.png", Shape::kPanel, ColorRGBA32(200, 150, 180, 255), ColorRGBA32(240, 214, 228, 255), false},
    {"GameSkin/vertical scrollbar thumb.png", Shape::kPanel, kRose, ColorRGBA32(210, 110, 160, 255), false},
    {"GameSkin/horizontalslider.png", Shape::kHorizontalBand, kRose, ColorRGBA32(246, 200, 222, 255), false},
    {"GameSkin/verticalslider.png", Shape::kVerticalBand, kRose, ColorRGBA32(246, 200, 222, 255), false},
    {"GameSkin/slider thumb.png", Shape::kDot, kRose, ColorRGBA32(255, 255, 255, 255), false},
    {"GameSkin/slidert humb hover.png", Shape::kDot, kRose, ColorRGBA32(255, 232, 244, 255), false},
    {"GameSkin/slider thumb active.png", Shape::kDot, kDeepRose, ColorRGBA32(240, 196, 220, 255), false},
    {"GameSkin/toggle.png", Shape::kCheckBox, kRose, ColorRGBA32(255, 255, 255, 255), false},
    {"GameSkin/toggle hover.png", Shape::kCheckBox, kRose, ColorRGBA32(255, 232, 244, 255), false},
    {"GameSkin/toggle active.png", Shape::kCheckBox, kDeepRose, ColorRGBA32(240, 196, 220, 255), false},
    {"GameSkin/toggle on.png", Shape::kCheckBox, kRose, ColorRGBA32(255, 255, 255, 255), true},
    {"GameSkin/toggle on hover.png", Shape::kCheckBox, kRose, ColorRGBA32(255, 232, 244, 255), true},
    {"GameSkin/toggle on active.png", Shape::kCheckBox, kDeepRose, ColorRGBA32(240, 196, 220, 255), true},
    {"GameSkin/textfield.png", Shape::kPanel, ColorRGBA32(150, 130, 140, 255), ColorRGBA32(255, 255, 255, 255), false},
    {"GameSkin/textfield hover.png", Shape::kPanel, kRose, ColorRGBA32(255, 255, 255, 255), false},
    {"GameSkin/textfield on.png", Shape::kPanel, kDeepRose, ColorRGBA32(255, 246, 250, 255), false},
    {"GameSkin/window.png", Shape::kPanel, kRose, ColorRGBA32(252, 238, 246, 240), false},
    {"GameSkin/window on.png", Shape::kPanel, kDeepRose, ColorRGBA32(248, 226, 238, 250), false},
};

const ColorRGBA32 kClear(0, 0, 0, 0);

// The texel (x, y) of a 16 x 16 shape (y counts up, as texture rows do).
ColorRGBA32 ShapeTexel(const SkinTexture& texture, int x, int y)
{
    const int size = 16;
    // Gives the texel for a framed rectangle whose bounds are inclusive on all four sides. Outside
    // it and at its four corner texels the result is clear, which makes the corners look rounded.
    auto panel = [&](int x0, int y0, int x1, int y1) {
        if (x < x0 || x > x1 || y < y0 || y > y1)
            return kClear;
        // The corners are tested before the edges, because a corner texel would also pass the edge
        // test and be painted as frame.
        const bool corner = (x == x0 || x == x1) && (y == y0 || y == y1);
        if (corner)
            return kClear;
        const bool edge = x == x0 || x == x1 || y == y0 || y == y1;
        return edge ? texture.frame : texture.fill;
    };
    switch (texture.shape)
    {
    case Shape::kPanel:
        return panel(0, 0, size - 1, size - 1);
    case Shape::kHorizontalBand:
        // Rows 5 to 10 form a band six texels high: 5 and 10 are frame, 6 to 9 are fill, and the
        // rest stays clear.
        return panel(0, 5, size - 1, 10);
    case Shape::kVerticalBand:
        return panel(5, 0, 10, size - 1);
    case Shape::kDot:
    {
        // Measures from the texel's centre to the middle of the picture at 8, so the dot is
        // symmetric: column 0 gives -7.5 and column 15 gives 7.5.
        const float dx = x + 0.5f - size * 0.5f, dy = y + 0.5f - size * 0.5f;
        const float d = std::sqrt(dx * dx + dy * dy);
        // The ring between 6 and 7.5 is frame. Along row 7, column 0 is about 7.52 away and clear,
        // column 1 about 6.52 and frame, column 2 about 5.52 and fill.
        return d > 7.5f ? kClear : (d > 6.0f ? texture.frame : texture.fill);
    }
    case Shape::kCheckBox:
    {
        // The box covers columns 1 to 12 and rows 2 to 13, 12 texels each way.
        const ColorRGBA32 box = panel(1, 2, 12, 13);
        // The mark is a 6 by 6 square in the frame colour, leaving three texels of box on each
        // side of it. It is tested after the box is computed and takes precedence over it.
        if (texture.mark && x >= 4 && x <= 9 && y >= 5 && y <= 10)
            return texture.frame;
        return box;
    }
    }
    // Reached only by a value that is none of the listed shapes.
    return kClear;
}

// One style of the skin as plain data, which StyleValue converts. Trailing members left out of an
// initialiser become zero or null, so a row lists just the backgrounds it needs.
struct StyleRecipe
{
    // Must name an existing field of the skin's script class exactly; a name that is not found
    // makes BuildBuiltinSkin fail.
    const char* field; // of the script skin
    const char* name;
    // normal, hover, active, focused, on-normal, on-hover, on-active, on-focused; null: none
    const char* backgrounds[8];
    // The one text colour is used in all eight states.
    ColorRGBAf text;
    // The border is the part of a background that is not stretched. The toggle's 14 at the left
    // and top hold its whole check box, which ends at column 12 and reaches from row 13 down to
    // row 2, so the box keeps its size; its left padding of 15 starts the text beyond it.
    int border[4], margin[4], padding[4]; // left, right, top, bottom
    int alignment;
    bool wordWrap;
    float fixedWidth, fixedHeight;
    bool stretchWidth;
};

// White for the buttons, whose backgrounds are saturated; the other styles use the dark colour
// below.
const ColorRGBAf kLightText(1.0f, 1.0f, 1.0f, 1.0f);
const ColorRGBAf kDarkText(0.35f, 0.1f, 0.25f, 1.0f);

// Entries follow the state order of StyleRecipe::backgrounds. A button that is on and pressed
// shares the picture of one that is pressed.
#define SKIN_BUTTON_BACKGROUNDS                                                                                   \
    {"GameSkin/button.png", "GameSkin/button hover.png", "GameSkin/button active.png", nullptr, "GameSkin/button on.png", \
     "GameSkin/button on hover.png", "GameSkin/button active.png", nullptr}
// The slots for the on states are null, as a slider thumb has no on pictures in the table above.
#define SKIN_THUMB_BACKGROUNDS                                                                                      \
    {"GameSkin/slider thumb.png", "GameSkin/slidert humb hover.png", "GameSkin/slider thumb active.png", nullptr, \
     nullptr, nullptr, nullptr, nullptr}

// Each background named here needs a row in kSkinTextures. The slider thumbs are fixed at 16 by
// 16, the size of the pictures, so their dot is drawn undistorted.
const StyleRecipe kStyles[] = {
    {"m_box", "box", {"GameSkin/box.png"}, kDarkText, {6, 6, 6, 6}, {4, 4, 4, 4}, {4, 4, 4, 4}, 1, false, 0, 0, true},
    {"m_button", "button", SKIN_BUTTON_BACKGROUNDS, kLightText, {6, 6, 6, 6}, {4, 4, 4, 4}, {6, 6, 3, 3}, 4, false, 0, 0, true},
    {"m_toggle", "toggle",
     {"GameSkin/toggle.png", "GameSkin/toggle hover.png", "GameSkin/toggle active.png", nullptr, "GameSkin/toggle on.png",
      "GameSkin/toggle on hover.png", "GameSkin/toggle on active.png", nullptr},
     kDarkText, {14, 0, 14, 0}, {4, 4, 4, 4}, {15, 0, 3, 0}, 0, false, 0, 0, true},
    {"m_label", "label", {}, kDarkText, {0, 0, 0, 0}, {4, 4, 4, 4}, {3, 3, 3, 3}, 0, true, 0, 0, true},
    {"m_textField", "textfield",
     {"GameSkin/textfield.png", "GameSkin/textfield hover.png", nullptr, "GameSkin/textfield on.png"},
     kDarkText, {3, 3, 3, 3}, {4, 4, 4, 4}, {3, 3, 3, 3}, 0, false, 0, 0, true},
    {"m_textArea", "textarea",
     {"GameSkin/textfield.png", "GameSkin/textfield hover.png", nullptr, "GameSkin/textfield on.png"},
     kDarkText, {3, 3, 3, 3}, {4, 4, 4, 4}, {3, 3, 3, 3}, 0, true, 0, 0, true},
    {"m_window", "window",
     {"GameSkin/window.png", nullptr, nullptr, nullptr, "GameSkin/window on.png"},
     kDarkText, {8, 8, 18, 8}, {0, 0, 0, 0}, {8, 8, 20, 8}, 1, false, 0, 0, true},
    {"m_horizontalSlider", "horizontalslider", {"GameSkin/horizontalslider.png"}, kDarkText, {3, 3, 0, 0}, {4, 4, 4, 4},
     {-1, -1, 0, 0}, 0, false, 0, 16, true},
    {"m_horizontalSliderThumb", "horizontalsliderthumb", SKIN_THUMB_BACKGROUNDS, kDarkText, {4, 4, 4, 4}, {0, 0, 0, 0},
     {8, 8, 0, 0}, 0, false, 16, 16, false},
    {"m_verticalSlider", "verticalslider", {"GameSkin/verticalslider.png"}, kDarkText, {0, 0, 3, 3}, {4, 4, 4, 4},
     {0, 0, -1, -1}, 0, false, 16, 0, false},
    {"m_verticalSliderThumb", "verticalsliderthumb", SKIN_THUMB_BACKGROUNDS, kDarkText, {4, 4, 4, 4}, {0, 0, 0, 0},
     {0, 0, 8, 8}, 0, false, 16, 16, false},
    {"m_horizontalScrollbar", "horizontalscrollbar", {"GameSkin/horizontal scrollbar.png"}, kDarkText, {4, 4, 4, 4},
     {1, 4, 1, 4}, {0, 0, 0, 0}, 0, false, 0, 14, true},
    {"m_horizontalScrollbarThumb", "horizontalscrollbarthumb", {"GameSkin/horizontal scrollbar thumb.png"}, kDarkText,
     {4, 4, 4, 4}, {0, 0, 0, 0}, {6, 6, 0, 0}, 0, false, 0, 14, true},
    {"m_horizontalScrollbarLeftButton", "horizontalscrollbarleftbutton", {}, kDarkText, {}, {}, {}, 0, false, 0, 0, true},
    {"m_horizontalScrollbarRightButton", "horizontalscrollbarrightbutton", {}, kDarkText, {}, {}, {}, 0, false, 0, 0, true},
    {"m_verticalScrollbar", "verticalscrollbar", {"GameSkin/vertical scrollbar.png"}, kDarkText, {4, 4, 4, 4}, {4, 1, 1, 4},
     {0, 0, 0, 0}, 0, false, 14, 0, false},
    {"m_verticalScrollbarThumb", "verticalscrollbarthumb", {"GameSkin/vertical scrollbar thumb.png"}, kDarkText,
     {4, 4, 4, 4}, {0, 0, 0, 0}, {0, 0, 6, 6}, 0, false, 14, 0, false},
    {"m_verticalScrollbarUpButton", "verticalscrollbarupbutton", {}, kDarkText, {}, {}, {}, 0, false, 0, 0, true},
    {"m_verticalScrollbarDownButton", "verticalscrollbardownbutton", {}, kDarkText, {}, {}, {}, 0, false, 0, 0, true},
    {"m_ScrollView", "scrollview", {}, kDarkText, {}, {}, {}, 0, false, 0, 0, true},
};
#undef SKIN_BUTTON_BACKGROUNDS
#undef SKIN_THUMB_BACKGROUNDS

// Converts a recipe into the value the style hooks accept. textureID is called once for each
// background that is not null, so it must cope with repeated names: a button asks for "button
// active.png" twice.
ScriptGUIStyleValue StyleValue(const StyleRecipe& recipe, const std::function<InstanceID(const char*)>& textureID)
{
    ScriptGUIStyleValue value;
    value.name = recipe.name;
    for (int i = 0; i < 8; ++i)
    {
        // A state without a picture keeps the background that ScriptGUIStyleValue starts with.
        if (recipe.backgrounds[i] != nullptr)
            value.states[i].background = textureID(recipe.backgrounds[i]);
        // Set outside the null check, so a style without pictures, such as the label, still gets
        // its text colour.
        value.states[i].textColor[0] = recipe.text.r;
        value.states[i].textColor[1] = recipe.text.g;
        value.states[i].textColor[2] = recipe.text.b;
        value.states[i].textColor[3] = recipe.text.a;
    }
    // The pointers are in the order border, margin, padding, and value.offsets is filled in that
    // same order.
    const int* offsets[3] = {recipe.border, recipe.margin, recipe.padding};
    for (int i = 0; i < 3; ++i)
        value.offsets[i] = ScriptGUIStyleValue::Offset{offsets[i][0], offsets[i][1], offsets[i][2], offsets[i][3]};
    value.alignment = recipe.alignment;
    value.wordWrap = recipe.wordWrap;
    value.fixedWidth = recipe.fixedWidth;
    value.fixedHeight = recipe.fixedHeight;
    value.stretchWidth = recipe.stretchWidth;
    return value;
}

// Writes a reference into the named field of a script object by its offset. The value's type is
// not checked here, so the caller has to pass an object that fits the field. On a missing field
// nothing is written and error names it.
bool StoreField(ScriptingObject* instance, ScriptingClass* klass, const char* name, ScriptingObject* value, core_string& error)
{
    ScriptingField* field = scripting::GetFieldByName(klass, name);
    if (field == nullptr)
    {
        error = core_string("the skin class has no field ") + name;
        return false;
    }
    scripting::SetManagedFieldReference(instance, scripting::GetFieldOffset(field), value);
    return true;
}
}

// Fills a texture object with the picture called name. It returns false when the object is no
// Texture2D or the name is not in the table, and in both cases the texture is left as it was.
bool BuildBuiltinSkinTexture(const char* name, Object* object)
{
    Texture2D* texture = ObjectCast<Texture2D>(object);
    if (texture == nullptr)
        return false;
    for (const SkinTexture& skin : kSkinTextures)
    {
        if (std::strcmp(skin.name, name) != 0)
            continue;
        const int size = 16;
        // The size and format are set first, so that the texture has storage for the 256 pixels
        // copied in below.
        texture->InitTexture(size, size, kTexFormatRGBA32, 0);
        std::vector<ColorRGBA32> pixels(size_t(size) * size);
        // Pixels are stored row by row from the bottom: x = 3, y = 2 lands at index 2 * 16 + 3 =
        // 35.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels[size_t(y) * size + x] = ShapeTexel(skin, x, y);
        texture->SetPixels32(0, pixels.data(), int(pixels.size()));
        return true;
    }
    return false;
}

// Fills the skin's script instance with one new style per recipe. It stops at the first failure,
// and styles stored before that stay in the instance, so a skin should not be used after a false
// result.
bool BuildBuiltinSkin(ScriptBehaviour& skin, const std::function<InstanceID(const char*)>& textureID, core_string& error)
{
    const ScriptGUIStyleHooks* hooks = GetScriptGUIStyleHooks();
    // The hooks and their styleClass function can each be null, and either case ends in the same
    // error as a missing class.
    ScriptingClass* styleClass = hooks != nullptr && hooks->styleClass != nullptr ? hooks->styleClass() : nullptr;
    ScriptingObject* instance = skin.GetInstance();
    ScriptingClass* skinClass = skin.GetClass();
    if (styleClass == nullptr || instance == nullptr || skinClass == nullptr)
    {
        error = "the built-in skin needs the engine's GUISkin and GUIStyle script classes";
        return false;
    }
    for (const StyleRecipe& recipe : kStyles)
    {
        ScriptingObject* style = scripting::NewManagedObject(styleClass);
        // The constructor has to run before the record is read, because it is what creates the
        // native style behind the script object.
        scripting::CallDefaultConstructorLogged(style);
        void* record = nullptr;
        // The native pointer is the first field, directly behind the object header. Copying its
        // bytes reads it without treating the script object as another C++ type.
        std::memcpy(&record, reinterpret_cast<char*>(style) + kScriptObjectHeaderSize, sizeof(record));
        if (record == nullptr)
        {
            error = "a script GUIStyle made no native style";
            return false;
        }
        // Writes through the native record, so the script object sees the values without any of
        // its own fields being set.
        hooks->valueToRecord(StyleValue(recipe, textureID), record);
        if (!StoreField(instance, skinClass, recipe.field, style, error))
            return false;
    }
    // An empty array rather than null, so that scripts can loop over the custom styles or read
    // their length without a null check.
    return StoreField(instance, skinClass, "m_CustomStyles", scripting::NewManagedArray(styleClass, 0), error);
}
