#pragma once
// One VertexDeclaration per distinct 32-byte vertex layout: a back end's
// GetVertexDeclaration asks the cache, which builds a declaration only the
// first time a layout is seen. Layouts are compared byte-wise over all 32
// bytes, unused channels included. Owned by the device's thread.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// The base of the back ends' input layouts.
class VertexDeclaration
{
public:
    virtual ~VertexDeclaration() {}
};

class VertexDeclarationCache
{
public:
    VertexDeclarationCache();
    virtual ~VertexDeclarationCache();
    VertexDeclarationCache(const VertexDeclarationCache&) = delete;
    VertexDeclarationCache& operator=(const VertexDeclarationCache&) = delete;

    // The cached declaration of an equal layout, else a new one from
    // CreateVertexDeclaration (null when that fails; nothing is stored then).
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout);
    // Destroys every declaration in layout order and empties the cache. Back
    // ends run it when their device shuts down.
    void Clear();
    size_t GetCount() const;

protected:
    virtual VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) = 0;
    virtual void DestroyVertexDeclaration(VertexDeclaration* declaration) = 0;

private:
    struct Map;
    Map* m_Map;
};
