// The internal calls of canvases, canvas groups, canvas renderers (with the
// UI-vertex stream helpers) and the rect-transform pixel services.
#include "Runtime/UI/CanvasBindings.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/ScriptHost/ScriptBindingTable.h"
#include "Runtime/ScriptHost/ScriptLists.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasGroup.h"
#include "Runtime/UI/CanvasRenderer.h"
#include "Runtime/UI/DefaultUIMaterial.h"
#include "Runtime/UI/RectTransformUtility.h"
#include "Runtime/UI/UIVertex.h"

namespace
{
// An engine-object argument: null for a null or dead script object.
template<class T>
T* ArgumentObject(ScriptingObject* object)
{
    // The null test runs first, so the cached pointer is looked up only for an existing script
    // object. Unlike the self argument of the calls below, a missing argument raises nothing here
    // and is handed on as null.
    return object != nullptr ? ObjectCast<T>(GetCachedPtrFromScriptingObject(object)) : nullptr;
}

// The colour arrives by address because the script side passes the struct by reference. It is read
// only after self has resolved.
void CanvasRenderer_SetColor(ScriptingObject* self, const ColorRGBAf* color)
{
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetColor(*color);
}

void CanvasRenderer_GetColor(ScriptingObject* self, ColorRGBAf* color)
{
    // When self does not resolve, nothing is written through color, so the caller's variable keeps
    // the value it had before the call.
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        *color = renderer->GetColor();
}

int32_t CanvasRenderer_GetMaterialCount(ScriptingObject* self)
{
    UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self);
    // The null test is needed even though the lookup has already raised: control still comes back
    // here, and the call must return something, so it answers 0.
    return renderer != nullptr ? renderer->GetMaterialCount() : 0;
}

void CanvasRenderer_SetMaterialCount(ScriptingObject* self, int32_t count)
{
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetMaterialCount(count);
}

void CanvasRenderer_SetMaterial(ScriptingObject* self, ScriptingObject* material, int32_t index)
{
    // Only self raises when it is missing. A null or dead material reaches SetMaterial as null,
    // and the index is passed through as it was given.
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetMaterial(ArgumentObject<Material>(material), index);
}

void CanvasRenderer_SetTexture(ScriptingObject* self, ScriptingObject* texture)
{
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetTexture(ArgumentObject<Texture>(texture));
}

void CanvasRenderer_SetMesh(ScriptingObject* self, ScriptingObject* mesh)
{
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->SetMesh(ArgumentObject<Mesh>(mesh));
}

void CanvasRenderer_Clear(ScriptingObject* self)
{
    if (UI::CanvasRenderer* renderer = GetNativeObjectOrThrow<UI::CanvasRenderer>(self))
        renderer->Clear();
}

ScriptingObject* Wrap(Object* object)
{
    // A null native object becomes a null script reference without asking for a wrapper, so
    // callers such as CanvasWorldCamera can pass on an optional object directly.
    return object != nullptr ? GetManagedWrapper(object) : nullptr;
}

// A getter of the target: the neutral value after a raised null reference.
template<class T, class R, R (*Get)(T&)>
R Getter(ScriptingObject* self)
{
    // The accessor is a template argument, so each combination of T, R and Get gives its own plain
    // function that can be put in the binding table. R() is the zero of the type: for a dead
    // canvas, get_scaleFactor raises and then returns 0.0f, and get_worldCamera returns null.
    T* object = GetNativeObjectOrThrow<T>(self);
    return object != nullptr ? Get(*object) : R();
}

// The counterpart of Getter. V is the type as the script passes it, such as ScriptingBool, and
// turning it into the native type is left to the Set function. When self does not resolve, the
// value is dropped after the raise.
template<class T, class V, void (*Set)(T&, V)>
void Setter(ScriptingObject* self, V value)
{
    if (T* object = GetNativeObjectOrThrow<T>(self))
        Set(*object, value);
}

using UI::Canvas;
using UI::CanvasGroup;
using UI::CanvasRenderer;

// These small adapters take their target by reference because Getter and Setter call them only
// after the object has resolved, so they need no null test of their own. Each one has exactly the
// signature its template parameter asks for.
int32_t CanvasRenderMode(Canvas& c) { return c.GetRenderMode(); }
ScriptingBool CanvasIsRoot(Canvas& c) { return c.IsRootCanvas(); }
// A canvas with no world camera gives a null script reference, because Wrap lets null through.
ScriptingObject* CanvasWorldCamera(Canvas& c) { return Wrap(c.GetWorldCamera()); }
float CanvasScaleFactor(Canvas& c) { return c.GetScaleFactor(); }
void CanvasSetScaleFactor(Canvas& c, float v) { c.SetScaleFactor(v); }
float CanvasReferencePixelsPerUnit(Canvas& c) { return c.GetReferencePixelsPerUnit(); }
void CanvasSetReferencePixelsPerUnit(Canvas& c, float v) { c.SetReferencePixelsPerUnit(v); }
ScriptingBool CanvasPixelPerfect(Canvas& c) { return c.GetPixelPerfect(); }
int32_t CanvasRenderOrder(Canvas& c) { return c.GetRenderOrder(); }
ScriptingBool CanvasOverrideSorting(Canvas& c) { return c.GetOverrideSorting(); }
// The parameter stays a ScriptingBool so that it matches V in Setter, and IsScriptingTrue turns it
// into a native bool before the canvas sees it.
void CanvasSetOverrideSorting(Canvas& c, ScriptingBool v) { c.SetOverrideSorting(IsScriptingTrue(v)); }
// The cast reads the order as a signed 16-bit number before widening it, so a stored bit pattern
// of 65535 is reported to scripts as -1.
int32_t CanvasSortingOrder(Canvas& c) { return int16_t(c.GetSortingOrder()); }
// Only the low 16 bits of the script's int are kept, so orders from -32768 to 32767 arrive
// unchanged. A value of 40000 becomes 40000 - 65536 = -25536, and that is also what the getter
// then reports.
void CanvasSetSortingOrder(Canvas& c, int32_t v) { c.SetSortingOrder(int16_t(v)); }
int32_t CanvasSortingLayerID(Canvas& c) { return c.GetSortingLayerID(); }
void CanvasSetSortingLayerID(Canvas& c, int32_t v) { c.SetSortingLayerID(v); }

float GroupAlpha(CanvasGroup& g) { return g.GetAlpha(); }
void GroupSetAlpha(CanvasGroup& g, float v) { g.SetAlpha(v); }
ScriptingBool GroupInteractable(CanvasGroup& g) { return g.GetInteractable(); }
ScriptingBool GroupBlocksRaycasts(CanvasGroup& g) { return g.GetBlocksRaycasts(); }
ScriptingBool GroupIgnoreParentGroups(CanvasGroup& g) { return g.GetIgnoreParentGroups(); }

void RendererSetHasPopInstruction(CanvasRenderer& r, ScriptingBool v) { r.SetHasPopInstruction(IsScriptingTrue(v)); }
void RendererSetPopMaterialCount(CanvasRenderer& r, int32_t v) { r.SetPopMaterialCount(v); }
ScriptingBool RendererCull(CanvasRenderer& r) { return r.GetCull(); }
void RendererSetCull(CanvasRenderer& r, ScriptingBool v) { r.SetCull(IsScriptingTrue(v)); }
// The depth is asked for only while the renderer has a canvas. Without one the answer is -1. A
// self that does not resolve gives 0 from Getter instead, after the raise.
int32_t RendererAbsoluteDepth(CanvasRenderer& r) { return r.GetCanvas() != nullptr ? r.GetAbsoluteDepth() : -1; }
ScriptingBool RendererHasMoved(CanvasRenderer& r) { return r.HasMoved(); }

void CanvasRenderer_EnableRectClipping(ScriptingObject* self, const Rectf* rect)
{
    if (CanvasRenderer* renderer = GetNativeObjectOrThrow<CanvasRenderer>(self))
        renderer->EnableRectClipping(*rect);
}

void CanvasRenderer_DisableRectClipping(ScriptingObject* self)
{
    if (CanvasRenderer* renderer = GetNativeObjectOrThrow<CanvasRenderer>(self))
        renderer->DisableRectClipping();
}

void CanvasRenderer_SetPopMaterial(ScriptingObject* self, ScriptingObject* material, int32_t index)
{
    if (CanvasRenderer* renderer = GetNativeObjectOrThrow<CanvasRenderer>(self))
        renderer->SetPopMaterial(ArgumentObject<Material>(material), index);
}

// The attribute lists of a vertex stream, all read before anything is
// written so a bad list leaves every list as it was.
struct AttributeLists
{
    // All six are filled together by ReadAttributeLists. Slot i of each list describes the same
    // vertex, which is why the split gives them one common length and the create call tests an
    // index against every one of them.
    ScriptList positions, colors, uv0s, uv1s, normals, tangents;
};

// The && chain stops at the first list that cannot be read, and the later ones stay unread. The
// size given for each list is that of the native type its elements are later accessed as, so it
// has to change together with the Resize and ScriptListElements calls that use the list.
bool ReadAttributeLists(ScriptingObject* positions, ScriptingObject* colors, ScriptingObject* uv0s, ScriptingObject* uv1s,
                        ScriptingObject* normals, ScriptingObject* tangents, AttributeLists& out)
{
    return ReadScriptList(positions, sizeof(Vector3f), "positions", out.positions) &&
           ReadScriptList(colors, sizeof(ColorRGBA32), "colors", out.colors) &&
           ReadScriptList(uv0s, sizeof(Vector2f), "uv0S", out.uv0s) &&
           ReadScriptList(uv1s, sizeof(Vector2f), "uv1S", out.uv1s) &&
           ReadScriptList(normals, sizeof(Vector3f), "normals", out.normals) &&
           ReadScriptList(tangents, sizeof(Vector4f), "tangents", out.tangents);
}

// Takes the element size from T, so the size used for the resize and the type of the returned
// pointer cannot drift apart. Callers treat a null result as failure and write nothing through it.
template<class T>
T* Resize(ScriptList& list, size_t count)
{
    return static_cast<T*>(ResizeScriptList(list, count, sizeof(T)));
}

void CanvasRenderer_SplitUIVertexStreamsInternal(ScriptingObject* verts, ScriptingObject* positions, ScriptingObject* colors,
                                                 ScriptingObject* uv0s, ScriptingObject* uv1s, ScriptingObject* normals,
                                                 ScriptingObject* tangents)
{
    ScriptList vertices;
    AttributeLists lists;
    // The vertex list is read first and the six outputs after it. A failure in either returns
    // before the first Resize.
    if (!ReadScriptList(verts, sizeof(UIVertex), "verts", vertices) ||
        !ReadAttributeLists(positions, colors, uv0s, uv1s, normals, tangents, lists))
        return;
    // The length is taken once, and all six outputs are resized to it, so the copy loop needs no
    // bounds test per list.
    const size_t n = vertices.count;
    Vector3f* p = Resize<Vector3f>(lists.positions, n);
    // Each resize runs only if the one before it succeeded, and a failure passes null down the
    // chain. If uv0s fails, then t0, t1, nm and tg are all null and uv1s, normals and tangents are
    // not resized.
    ColorRGBA32* c = p != nullptr ? Resize<ColorRGBA32>(lists.colors, n) : nullptr;
    Vector2f* t0 = c != nullptr ? Resize<Vector2f>(lists.uv0s, n) : nullptr;
    Vector2f* t1 = t0 != nullptr ? Resize<Vector2f>(lists.uv1s, n) : nullptr;
    Vector3f* nm = t1 != nullptr ? Resize<Vector3f>(lists.normals, n) : nullptr;
    Vector4f* tg = nm != nullptr ? Resize<Vector4f>(lists.tangents, n) : nullptr;
    // Because of the chain above, this one test covers all six pointers: tg can be non-null only
    // when every earlier resize succeeded.
    if (tg == nullptr)
        return;
    // Taken after the allocations above, which may move unpinned arrays.
    const UIVertex* source = ScriptListElements<UIVertex>(vertices);
    // Vertex i goes to slot i of every list. With the indices 0, 1, 2 and so on from
    // CanvasRenderer_SplitIndiciesStreamsInternal, CanvasRenderer_CreateUIVertexStreamInternal
    // puts the same vertices together again.
    for (size_t i = 0; i < n; ++i)
    {
        p[i] = source[i].position;
        c[i] = source[i].color;
        t0[i] = source[i].uv0;
        t1[i] = source[i].uv1;
        nm[i] = source[i].normal;
        tg[i] = source[i].tangent;
    }
}

// Only the length of verts matters here; its elements are not read. The result is the identity
// index list, so 4 vertices give 0, 1, 2, 3, replacing what indices held before.
void CanvasRenderer_SplitIndiciesStreamsInternal(ScriptingObject* verts, ScriptingObject* indices)
{
    ScriptList vertices, indexList;
    if (!ReadScriptList(verts, sizeof(UIVertex), "verts", vertices) || !ReadScriptList(indices, sizeof(int32_t), "indices", indexList))
        return;
    int32_t* out = Resize<int32_t>(indexList, vertices.count);
    // The null test sits in the loop condition, so a failed resize skips the loop without a
    // separate return.
    for (uint32_t i = 0; out != nullptr && i < vertices.count; ++i)
        out[i] = int32_t(i);
}

// Builds one vertex per index, not one per attribute slot, so shared corners are duplicated.
// Attribute lists of 4 elements with indices 0, 1, 2, 2, 3, 0 give 6 vertices, of which the third
// and fourth are equal. The earlier contents of verts are replaced.
void CanvasRenderer_CreateUIVertexStreamInternal(ScriptingObject* verts, ScriptingObject* positions, ScriptingObject* colors,
                                                 ScriptingObject* uv0s, ScriptingObject* uv1s, ScriptingObject* normals,
                                                 ScriptingObject* tangents, ScriptingObject* indices)
{
    ScriptList vertices, indexList;
    AttributeLists lists;
    if (!ReadScriptList(verts, sizeof(UIVertex), "verts", vertices) ||
        !ReadAttributeLists(positions, colors, uv0s, uv1s, normals, tangents, lists) ||
        !ReadScriptList(indices, sizeof(int32_t), "indices", indexList))
        return;
    // The two arrays run in parallel, and the loop below counts to 6. A new attribute needs an
    // entry in both, in the same place, and a higher count, or the message would name the wrong
    // list.
    const ScriptList* attributes[] = {&lists.positions, &lists.colors, &lists.uv0s, &lists.uv1s, &lists.normals, &lists.tangents};
    const char* names[] = {"positions", "colors", "uv0S", "uv1S", "normals", "tangents"};
    const int32_t* index = ScriptListElements<int32_t>(indexList);
    // All indices are tested before anything is built, so a bad one leaves verts as it was. With
    // no indices the loop does nothing, and verts is resized to 0.
    for (uint32_t k = 0; k < indexList.count; ++k)
    {
        for (size_t a = 0; a < 6; ++a)
        {
            // The sign is tested before the cast to unsigned, which the comparison with the
            // unsigned count needs. An index must fit every list, so the shortest one sets the
            // limit: with 4 positions but 3 tangents, index 3 passes the first five lists and
            // raises for tangents.
            if (index[k] < 0 || uint32_t(index[k]) >= attributes[a]->count)
            {
                RaiseArgumentException("Index %d of indices (entry %u) lies outside the list %s of %u elements", int(index[k]), k,
                                       names[a], attributes[a]->count);
                return;
            }
        }
    }
    // Built apart first: making verts room may allocate and move the
    // attribute arrays.
    dynamic_array<UIVertex, kMemTempAlloc> built(indexList.count);
    const Vector3f* p = ScriptListElements<Vector3f>(lists.positions);
    const ColorRGBA32* c = ScriptListElements<ColorRGBA32>(lists.colors);
    const Vector2f* t0 = ScriptListElements<Vector2f>(lists.uv0s);
    const Vector2f* t1 = ScriptListElements<Vector2f>(lists.uv1s);
    const Vector3f* nm = ScriptListElements<Vector3f>(lists.normals);
    const Vector4f* tg = ScriptListElements<Vector4f>(lists.tangents);
    for (uint32_t k = 0; k < indexList.count; ++k)
    {
        // One index picks the same slot in all six lists; there are no separate indices per
        // attribute. The loop above has already shown that it lies inside each of them.
        const int32_t d = index[k];
        // The values follow the member order of UIVertex, where the normal comes straight after
        // the position, and not the order of the script parameters. t0 and t1 have the same type,
        // so swapping them would still compile.
        built[k] = UIVertex{p[d], nm[d], c[d], t0[d], t1[d], tg[d]};
    }
    // This is the only step that changes verts. If the resize fails, the built vertices are simply
    // dropped with the temporary array.
    if (UIVertex* out = Resize<UIVertex>(vertices, built.size()))
        std::copy(built.begin(), built.end(), out);
}

// There is no self to resolve here, so nothing is raised by this function: a null or dead rect or
// camera is passed on as null.
ScriptingBool RectTransformUtility_RectangleContainsScreenPoint(ScriptingObject* rect, const Vector2f* point, ScriptingObject* camera)
{
    return RectTransformUtility::RectangleContainsScreenPoint(ArgumentObject<RectTransform>(rect), *point, ArgumentObject<Camera>(camera));
}

// The point is returned through result, which is written on every call. The element may be any
// Transform, while the rect version below asks for a RectTransform.
void RectTransformUtility_PixelAdjustPoint(const Vector2f* point, ScriptingObject* element, ScriptingObject* canvas, Vector2f* result)
{
    *result = RectTransformUtility::PixelAdjustPoint(*point, ArgumentObject<Transform>(element), ArgumentObject<Canvas>(canvas));
}

void RectTransformUtility_PixelAdjustRect(ScriptingObject* rect, ScriptingObject* canvas, Rectf* result)
{
    *result = RectTransformUtility::PixelAdjustRect(ArgumentObject<RectTransform>(rect), ArgumentObject<Canvas>(canvas));
}

// A static call with no target. If there is no default material, the script receives null and no
// exception is raised here.
ScriptingObject* Canvas_GetDefaultCanvasMaterial()
{
    Material* material = UI::GetDefaultUIMaterial();
    return material != nullptr ? GetManagedWrapper(material) : nullptr;
}

// Pairs each script method name with its native function. The INTERNAL_CALL_ entries are the ones
// that exchange structs by address, such as colours, points and rects. The getter and setter
// macros put the template in parentheses because the commas in its argument list would otherwise
// split it into several macro arguments.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::INTERNAL_CALL_SetColor", CanvasRenderer_SetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::INTERNAL_CALL_GetColor", CanvasRenderer_GetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::get_materialCount", CanvasRenderer_GetMaterialCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::set_materialCount", CanvasRenderer_SetMaterialCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SetMaterial", CanvasRenderer_SetMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SetTexture", CanvasRenderer_SetTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SetMesh", CanvasRenderer_SetMesh),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::Clear", CanvasRenderer_Clear),
    VELMO_SCRIPT_BINDING("VelmoEngine.Canvas::GetDefaultCanvasMaterial", Canvas_GetDefaultCanvasMaterial),
#define VELMO_GETTER(name, T, R, f) VELMO_SCRIPT_BINDING(name, (Getter<T, R, &f>))
#define VELMO_SETTER(name, T, V, f) VELMO_SCRIPT_BINDING(name, (Setter<T, V, &f>))
    VELMO_GETTER("VelmoEngine.Canvas::get_renderMode", Canvas, int32_t, CanvasRenderMode),
    VELMO_GETTER("VelmoEngine.Canvas::get_isRootCanvas", Canvas, ScriptingBool, CanvasIsRoot),
    VELMO_GETTER("VelmoEngine.Canvas::get_worldCamera", Canvas, ScriptingObject*, CanvasWorldCamera),
    VELMO_GETTER("VelmoEngine.Canvas::get_scaleFactor", Canvas, float, CanvasScaleFactor),
    VELMO_SETTER("VelmoEngine.Canvas::set_scaleFactor", Canvas, float, CanvasSetScaleFactor),
    VELMO_GETTER("VelmoEngine.Canvas::get_referencePixelsPerUnit", Canvas, float, CanvasReferencePixelsPerUnit),
    VELMO_SETTER("VelmoEngine.Canvas::set_referencePixelsPerUnit", Canvas, float, CanvasSetReferencePixelsPerUnit),
    VELMO_GETTER("VelmoEngine.Canvas::get_pixelPerfect", Canvas, ScriptingBool, CanvasPixelPerfect),
    VELMO_GETTER("VelmoEngine.Canvas::get_renderOrder", Canvas, int32_t, CanvasRenderOrder),
    VELMO_GETTER("VelmoEngine.Canvas::get_overrideSorting", Canvas, ScriptingBool, CanvasOverrideSorting),
    VELMO_SETTER("VelmoEngine.Canvas::set_overrideSorting", Canvas, ScriptingBool, CanvasSetOverrideSorting),
    VELMO_GETTER("VelmoEngine.Canvas::get_sortingOrder", Canvas, int32_t, CanvasSortingOrder),
    VELMO_SETTER("VelmoEngine.Canvas::set_sortingOrder", Canvas, int32_t, CanvasSetSortingOrder),
    VELMO_GETTER("VelmoEngine.Canvas::get_sortingLayerID", Canvas, int32_t, CanvasSortingLayerID),
    VELMO_SETTER("VelmoEngine.Canvas::set_sortingLayerID", Canvas, int32_t, CanvasSetSortingLayerID),
    VELMO_GETTER("VelmoEngine.CanvasGroup::get_alpha", CanvasGroup, float, GroupAlpha),
    VELMO_SETTER("VelmoEngine.CanvasGroup::set_alpha", CanvasGroup, float, GroupSetAlpha),
    VELMO_GETTER("VelmoEngine.CanvasGroup::get_interactable", CanvasGroup, ScriptingBool, GroupInteractable),
    VELMO_GETTER("VelmoEngine.CanvasGroup::get_blocksRaycasts", CanvasGroup, ScriptingBool, GroupBlocksRaycasts),
    VELMO_GETTER("VelmoEngine.CanvasGroup::get_ignoreParentGroups", CanvasGroup, ScriptingBool, GroupIgnoreParentGroups),
    VELMO_SETTER("VelmoEngine.CanvasRenderer::set_hasPopInstruction", CanvasRenderer, ScriptingBool, RendererSetHasPopInstruction),
    VELMO_SETTER("VelmoEngine.CanvasRenderer::set_popMaterialCount", CanvasRenderer, int32_t, RendererSetPopMaterialCount),
    VELMO_GETTER("VelmoEngine.CanvasRenderer::get_cull", CanvasRenderer, ScriptingBool, RendererCull),
    VELMO_SETTER("VelmoEngine.CanvasRenderer::set_cull", CanvasRenderer, ScriptingBool, RendererSetCull),
    VELMO_GETTER("VelmoEngine.CanvasRenderer::get_absoluteDepth", CanvasRenderer, int32_t, RendererAbsoluteDepth),
    VELMO_GETTER("VelmoEngine.CanvasRenderer::get_hasMoved", CanvasRenderer, ScriptingBool, RendererHasMoved),
#undef VELMO_GETTER
#undef VELMO_SETTER
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::INTERNAL_CALL_EnableRectClipping", CanvasRenderer_EnableRectClipping),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::DisableRectClipping", CanvasRenderer_DisableRectClipping),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SetPopMaterial", CanvasRenderer_SetPopMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SplitUIVertexStreamsInternal", CanvasRenderer_SplitUIVertexStreamsInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::SplitIndiciesStreamsInternal", CanvasRenderer_SplitIndiciesStreamsInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.CanvasRenderer::CreateUIVertexStreamInternal", CanvasRenderer_CreateUIVertexStreamInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint",
                         RectTransformUtility_RectangleContainsScreenPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint", RectTransformUtility_PixelAdjustPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect", RectTransformUtility_PixelAdjustRect),
};
} // namespace

void RegisterCanvasBindings()
{
    // The table is a constant with static storage, so its entries stay valid after this call
    // returns.
    RegisterScriptBindingTable(kBindings);
}
