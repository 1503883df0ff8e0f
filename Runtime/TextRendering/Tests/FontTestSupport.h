#pragma once
// Shared set-up of the font tests: the object model with the texture and font
// classes (FreeType started by the font class), and fonts made in code.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FontLookup/FontLookup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/FontFacesInternal.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

inline std::string DejaVuPath(const char* file)
{
    return std::string(VELMO_DEJAVU_DIR) + "/" + file;
}

inline std::vector<UTF16Char> Utf16(const std::string& text)
{
    return std::vector<UTF16Char>(text.begin(), text.end());
}

class FontTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // System lookups see only the fixtures a test puts in the table.
        SetFontLookupTable({});
        RegisterTexturesClassCallbacks();
        TextRenderingPrivate::RegisterFontClassCallbacks();
        InitializeAllClasses();
    }
    void TearDown() override
    {
        TextRenderingPrivate::SetBuiltinFontResolver(nullptr);
        ObjectModelTest::TearDown();
        ResetFontLookupTable();
    }

    template<class T>
    T* New()
    {
        T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        object->ResetToDefaults();
        return object;
    }

    static std::vector<char> ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A dynamic font with the file embedded (or none for an empty path),
    // its names and a glyph texture, loaded as the player would.
    TextRenderingPrivate::Font* NewDynamicFont(const std::string& file, std::vector<const char*> names, int size)
    {
        TextRenderingPrivate::Font* font = New<TextRenderingPrivate::Font>();
        font->SetName("Test Font");
        font->SetConvertCase(TextRenderingPrivate::kDynamicFontConvertCase);
        font->SetFontSize(size);
        if (!file.empty())
        {
            const std::vector<char> data = ReadFile(file);
            font->GetFontData().assign(data.begin(), data.end());
        }
        for (const char* name : names)
            font->GetFontNames().push_back(name);
        Texture2D* texture = New<Texture2D>();
        texture->SetName("Test Font Texture");
        font->SetTexturePPtr(PPtr<Texture>(texture));
        font->InitializeAfterLoad(kAwakeFromLoad);
        return font;
    }
};
