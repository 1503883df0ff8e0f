#pragma once
// Sprites, sprite renderers and trails on the recording device: the mesh
// scene fixture with the texture, sprite and trail classes, the property-name
// registry and the fake device (with a working dynamic buffer) as the main
// thread's device; helpers read back what a draw wrote.
#include <cstring>
#include <vector>

#include "Runtime/Camera/CameraModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Meshes/Tests/MeshSceneTestSupport.h"
#include "Runtime/Meshes/Tests/SpriteTestDevice.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/Shaders/FastPropertyName.h"

class SpriteSceneTest : public MeshSceneTest
{
protected:
    void SetUp() override
    {
        if (!IsFastPropertyNameRegistryCreated())
            InitializeFastPropertyNameRegistry();
        RegisterTestTextureClasses();
        RegisterCameraClassCallbacks();
        RegisterSpriteRendererClassCallbacks();
        RegisterTrailRendererClassCallbacks();
        MeshSceneTest::SetUp();
    }
    void AfterObjectsDeleted() override { device.Release(); }

    static InstanceID NewTexture(int width, int height) { return NewTestTexture(width, height); }
    static PPtr<Texture2D> TextureRef(InstanceID id) { return PPtr<Texture2D>::FromInstanceID(id); }
    // A sprite of the quads (x0, y0)-(x1, y1) in units, a square per quad.
    static Sprite* NewSprite(int quads = 1, float x0 = 0, float y0 = 0, float x1 = 1, float y1 = 1)
    {
        auto* sprite = static_cast<Sprite*>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
        std::vector<SpriteVertex> vertices;
        std::vector<uint16_t> indices;
        for (int q = 0; q < quads; ++q)
        {
            const uint16_t b = uint16_t(vertices.size());
            vertices.push_back(SpriteVertex{Vector3f(x0, y0, 0), Vector2f(0, 0)});
            vertices.push_back(SpriteVertex{Vector3f(x1, y0, 0), Vector2f(1, 0)});
            vertices.push_back(SpriteVertex{Vector3f(x1, y1, 0), Vector2f(1, 1)});
            vertices.push_back(SpriteVertex{Vector3f(x0, y1, 0), Vector2f(0, 1)});
            for (uint16_t i : {0, 1, 2, 0, 2, 3})
                indices.push_back(uint16_t(b + i));
        }
        sprite->SetMesh(vertices.data(), uint32_t(vertices.size()), indices.data(), uint32_t(indices.size()));
        sprite->SetRect(Rectf(0, 0, 100, 100));
        return sprite;
    }
    SpriteRenderer* NewSpriteRenderer(Sprite* sprite, const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject* gameObject = Make({"SpriteRenderer"});
        gameObject->GetTransformComponent()->SetPosition(position);
        auto* renderer = Find<SpriteRenderer>(gameObject, kClassSpriteRenderer);
        renderer->SetSprite(sprite != nullptr ? sprite->GetInstanceID() : 0);
        return renderer;
    }

    static Vector3f ReadPosition(const uint8_t* vertex)
    {
        Vector3f p;
        std::memcpy(&p, vertex, 12);
        return p;
    }

    SpriteTestDevice device;
};

