#pragma once
// TrailRenderer (class 96): a ribbon behind a moving game object. Each frame
// it records a point (world position, time) once the object has moved far
// enough and drops points older than their lifetime; for each camera that
// sees it, a geometry job turns the points into a camera-facing triangle
// strip in the device's dynamic buffer, built at most once per camera
// matrix per frame. With autodestruct it destroys its game object once the
// trail has faded out.
#include "Runtime/Base/ServiceSlots.h"
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/Renderer.h"

class Camera;
struct DynamicVBOChunkHandle;

struct TrailPoint
{
    Vector3f position;
    float time;
};

// What one strip is built from; the points follow it in the job data.
struct TrailStripParams
{
    ColorRGBA32 colors[5];
    Matrix4x4f worldToCamera;
    Matrix4x4f cameraToWorld;
    float startWidth;
    float endWidth;
    int32_t gradient;
};

// 24-byte vertices (position, colour, uv), two per point, newest first.
void BuildTrailStrip(const TrailStripParams& params, const Vector3f* points, int count, uint8_t* output);
// The colour at key (t * 262143) along the five stops.
ColorRGBA32 EvaluateTrailColor(const ColorRGBA32* colors, uint32_t key);

// The game's clock in seconds: the time manager lives above this module, so
// the player fills the slot. Empty reads 0.
typedef double (*TrailTimeSource)();
struct TrailTimeServices
{
    TrailTimeSource gameTime;
};
VELMO_SERVICE_RECORD(TrailTimeServices, VELMO_SLOT(TrailTimeServices, gameTime, kSlotEngine));
TrailTimeServices& GetTrailTimeServices();

class TrailRenderer : public Renderer
{
    VELMO_OBJECT_CLASS(TrailRenderer, Renderer, kClassTrailRenderer, false);

public:
    explicit TrailRenderer(MemoryLabel label);
    ~TrailRenderer() override;

    void ResetToDefaults() override;
    void UpdateTransformInfo() override;
    void RefreshSceneRegistration() override;

    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    bool SupportsRenderMultiple() const override { return true; }
    void RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                        const ChannelAssigns& channels) override;

    // Empties the points (the bounds stay).
    void Clear();
    // Builds the strips of the visible trails for the camera; trails whose
    // strip exists for this matrix this frame are skipped.
    static void PrepareGeometryForCamera(BaseRenderer** renderers, int count, Camera& camera);
    static void TransformChanged(Object* receiver, int messageIndex, MessageData& data);

    float GetTime() const { return m_Time; }
    void SetTime(float time) { m_Time = time; }
    float GetStartWidth() const { return m_StartWidth; }
    void SetStartWidth(float width) { m_StartWidth = width; }
    float GetEndWidth() const { return m_EndWidth; }
    void SetEndWidth(float width) { m_EndWidth = width; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float distance) { m_MinVertexDistance = distance; }
    void SetAutodestruct(bool value) { m_Autodestruct = value; }
    const ColorRGBA32& GetColor(int index) const { return m_Colors[index]; }
    void SetColor(int index, const ColorRGBA32& color) { m_Colors[index] = color; }

    int GetPointCount() const { return m_Count; }
    // Live point i, 0 the oldest.
    const TrailPoint& GetPoint(int i) const;
    bool HasBeenActive() const { return m_HasBeenActive; }
    const DynamicVBOChunkHandle& GetChunkHandle() const { return *m_Chunk; }

private:
    void AddPoint(const Vector3f& position, float now);
    void RequestRefresh();
    void DrawStrip(const ChannelAssigns& channels);

    bool m_TransformMoved = false;
    bool m_HasBeenActive = false;
    dynamic_array<TrailPoint, kMemRenderer> m_Points;
    int32_t m_Newest = 0;
    int32_t m_Start = 0;
    int32_t m_Count = 0;
    Vector3f m_BoundsMin = Vector3f(0, 0, 0);
    Vector3f m_BoundsMax = Vector3f(0, 0, 0);
    ColorRGBA32 m_Colors[5];
    float m_StartWidth = 1.0f;
    float m_EndWidth = 1.0f;
    float m_Time = 0.0f;
    float m_MinVertexDistance = 0.0f;
    bool m_Autodestruct = false;
    DynamicVBOChunkHandle* m_Chunk; // this frame's strip (owned)
    uint32_t m_VertexOffset = 0;
    Matrix4x4f m_CachedCamera;
};

void RegisterTrailRendererClassCallbacks();
