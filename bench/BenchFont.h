#pragma once
// A dynamic font made natively from a font file, as an imported one loads:
// its data, family name and an empty texture the glyphs fill. Aborts when the
// file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"

template<class T>
T* MakeBenchObject()
{
    T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (object == nullptr)
        std::abort();
    object->ResetToDefaults();
    return object;
}

inline TextRenderingPrivate::Font* MakeBenchFont(const char* path, const char* family, int size)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty())
    {
        std::fprintf(stderr, "cannot read the font %s\n", path);
        std::abort();
    }
    auto* font = MakeBenchObject<TextRenderingPrivate::Font>();
    font->SetConvertCase(TextRenderingPrivate::kDynamicFontConvertCase);
    font->SetFontSize(size);
    font->GetFontNames().push_back(family);
    font->GetFontData().assign(data.begin(), data.end());
    font->SetTexturePPtr(PPtr<Texture>(MakeBenchObject<Texture2D>()));
    font->InitializeAfterLoad(kAwakeFromLoad);
    return font;
}
