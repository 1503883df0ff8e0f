/*
 * Copies what the current camera has drawn into temporary textures obtained from the installed
 * host and publishes them through the pass context's properties. ExecuteGrabPass makes a fresh
 * copy for a pass without a texture name, and one shared copy per name otherwise. The textures
 * stay in process-wide state until ReleaseGrabTextures returns them; without that call between
 * cameras, the next one would be given the named copies of the last.
 */
#include "Runtime/Shaders/GrabPass.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
enum
{
    kGrabDepth = 2,
    kGrabFormatDefault = 7,
    kGrabFormatDefaultHDR = 9,
    kGrabFilterBilinear = 1,
};

// A null texture marks a name whose grab got none from the host; the next pass with that name
// tries again.
struct NamedGrab
{
    FastPropertyName name;
    Texture* texture;
};
typedef dynamic_array<NamedGrab, kMemShader> NamedGrabList;

GrabPassHost* s_Host = nullptr;
Texture* s_UnnamedGrab = nullptr;
NamedGrabList* s_NamedGrabs = nullptr;
FastPropertyName s_GrabTextureName;

void InitGrabState(void*)
{
    s_GrabTextureName.SetFromString("_GrabTexture");
    // This runs from the registration below and also from NamedGrabs, so a list that already
    // exists has to be kept.
    if (s_NamedGrabs == nullptr)
        s_NamedGrabs = VELMO_NEW(NamedGrabList, kMemShader)();
}

void CleanupGrabState(void*)
{
    // Frees the list only; the textures in it are not handed back to the host here.
    if (s_NamedGrabs != nullptr)
        VELMO_DELETE(s_NamedGrabs, kMemShader);
    s_NamedGrabs = nullptr;
    s_UnnamedGrab = nullptr;
}

const int s_Registered = (RegisterStaticInitCleanup(&InitGrabState, &CleanupGrabState, 0), 0);

NamedGrabList& NamedGrabs()
{
    (void)s_Registered;
    if (s_NamedGrabs == nullptr)
        InitGrabState(nullptr);
    return *s_NamedGrabs;
}

// The grab of one pass: size, format and copy rectangle from the camera.
class Grab
{
public:
    // Keeps references to both arguments, so a Grab must not outlive them. Without an active
    // render texture the size is the camera rectangle rounded to the nearest pixel: 799.6 + 0.5 is
    // cut to 800.
    Grab(GrabPassHost& host, const GrabPassCamera& camera) : m_Host(host), m_Camera(camera)
    {
        if (!host.GetActiveRenderTextureSize(m_Width, m_Height))
        {
            m_Width = int(unsigned(camera.pixelRect.width + 0.5f));
            m_Height = int(unsigned(camera.pixelRect.height + 0.5f));
        }
    }

    Texture* NewTexture() const
    {
        Texture* texture = m_Host.GetTempBuffer(m_Width, m_Height, kGrabDepth,
                                                m_Camera.hdr ? kGrabFormatDefaultHDR : kGrabFormatDefault, 0, 0, 1);
        if (texture != nullptr)
            m_Host.SetTextureName(texture, "GrabPass Temp");
        return texture;
    }

    void CopyScreen(Texture* texture) const
    {
        if (texture == nullptr)
            return;
        const RectInt& rect = m_Camera.grabRect;
        m_Host.GrabPixels(texture, rect.x, rect.y, rect.width, rect.height);
        m_Host.CorrectVerticalTexelSize(texture, false);
    }

private:
    GrabPassHost& m_Host;
    const GrabPassCamera& m_Camera;
    int m_Width = 0;
    int m_Height = 0;
};
}

// The host is not owned. Grabs already held are kept, and go back to whichever host is installed
// when ReleaseGrabTextures runs.
void SetGrabPassHost(GrabPassHost* host)
{
    s_Host = host;
}

GrabPassHost* GetGrabPassHost()
{
    return s_Host;
}

void ExecuteGrabPass(const Prismal::Pass& pass, ShaderPassContext& context)
{
    GrabPassCamera camera;
    if (s_Host == nullptr || !s_Host->GetCurrentCamera(camera))
        return;
    const Grab grab(*s_Host, camera);

    Texture* bound = nullptr;
    FastPropertyName bindName = pass.GetGrabTextureName();
    if (!bindName.IsValid())
    {
        // The old texture goes back before its pointer is overwritten, since nothing else here
        // remembers it for release.
        if (s_UnnamedGrab != nullptr)
            s_Host->ReleaseTempBuffer(s_UnnamedGrab);
        s_UnnamedGrab = grab.NewTexture();
        grab.CopyScreen(s_UnnamedGrab);
        bound = s_UnnamedGrab;
        bindName = s_GrabTextureName;
    }
    else
    {
        NamedGrabList& grabs = NamedGrabs();
        NamedGrab* found = nullptr;
        for (NamedGrab& entry : grabs)
            if (entry.name == bindName)
            {
                found = &entry;
                break;
            }
        if (found == nullptr)
        {
            grabs.push_back(NamedGrab{bindName, grab.NewTexture()});
            // Taken after push_back, which may move the entries. Later passes with this name find
            // the entry and bind its texture without copying again.
            found = &grabs.back();
            grab.CopyScreen(found->texture);
        }
        else if (found->texture == nullptr)
        {
            // An earlier grab of this name got no texture: a new one must hold
            // the screen before anything samples it.
            found->texture = grab.NewTexture();
            grab.CopyScreen(found->texture);
        }
        bound = found->texture;
    }

    // Without a texture the property is left as it was.
    if (bound == nullptr)
        return;
    bound->SetFilterMode(kGrabFilterBilinear);
    context.properties.SetTextureWithScaleAndOffset(bindName.index, bound, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}

void ReleaseGrabTextures()
{
    NamedGrabList& grabs = NamedGrabs();
    // With no host the textures are just forgotten. Clearing the list afterwards is what makes the
    // next camera copy its named grabs afresh.
    if (s_Host != nullptr)
    {
        if (s_UnnamedGrab != nullptr)
            s_Host->ReleaseTempBuffer(s_UnnamedGrab);
        for (const NamedGrab& entry : grabs)
            if (entry.texture != nullptr)
                s_Host->ReleaseTempBuffer(entry.texture);
    }
    s_UnnamedGrab = nullptr;
    grabs.clear();
}

void ForgetGrabTextures()
{
    s_UnnamedGrab = nullptr;
    NamedGrabs().clear();
}
