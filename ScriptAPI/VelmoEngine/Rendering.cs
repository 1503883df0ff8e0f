using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Draws its game object with a list of materials.
    [StructLayout(LayoutKind.Sequential)]
    public class Renderer : Component
    {
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern int sortingLayerID
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern int sortingOrder
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // The renderer's own copy of material 0, made on first use.
        public extern Material material
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern Material[] materials
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern Material sharedMaterial
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPropertyBlock(MaterialPropertyBlock properties);

        public extern Rendering.ShadowCastingMode shadowCastingMode { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool receiveShadows { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool useLightProbes { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Rendering.ReflectionProbeUsage reflectionProbeUsage { [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public Bounds bounds
        {
            get
            {
                Bounds result;
                INTERNAL_get_bounds(out result);
                return result;
            }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_bounds(out Bounds bounds);
    }

    // A ribbon left behind a moving game object.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TrailRenderer : Renderer
    {
        // Drops every trail point.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class MeshRenderer : Renderer
    {
    }

    // Per-renderer property values drawn over the materials' own; a handle on
    // a native property sheet.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class MaterialPropertyBlock
    {
        internal IntPtr m_Ptr;

        public MaterialPropertyBlock() { InitBlock(); }
        ~MaterialPropertyBlock() { DestroyBlock(); }

        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void InitBlock();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void DestroyBlock();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloat(int nameID, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        public void SetFloat(string name, float value) { SetFloat(Shader.PropertyToID(name), value); }
        public void SetColor(string name, Color value) { SetColor(Shader.PropertyToID(name), value); }
        public void SetColor(int nameID, Color value) { INTERNAL_CALL_SetColor(this, nameID, ref value); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetColor(MaterialPropertyBlock self, int nameID, ref Color value);
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class Shader : Object
    {
        // The interned index of a property name; -1 for null.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int PropertyToID(string name);

        public static void SetGlobalColor(string propertyName, Color color) { SetGlobalColor(PropertyToID(propertyName), color); }
        public static void SetGlobalColor(int nameID, Color color) { INTERNAL_CALL_SetGlobalColor(nameID, ref color); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetGlobalColor(int nameID, ref Color color);

        // Vectors travel the colour path.
        public static void SetGlobalVector(string propertyName, Vector4 vector) { SetGlobalVector(PropertyToID(propertyName), vector); }
        public static void SetGlobalVector(int nameID, Vector4 vector) { SetGlobalColor(nameID, new Color(vector.x, vector.y, vector.z, vector.w)); }
    }

    // A set of shader variants to prepare ahead of use.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ShaderVariantCollection : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WarmUp();
    }

    public struct SortingLayer
    {
        // The layer's drawing position relative to "Default".
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLayerValueFromID(int id);
    }

    // A shader with its property values.
    [StructLayout(LayoutKind.Sequential)]
    public class Material : Object
    {
        public Material(Material source) { Internal_CreateWithMaterial(this, source); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateWithMaterial(Material self, Material source);

        public Color color { get { return GetColor("_Color"); } set { SetColor("_Color", value); } }
        public Texture mainTexture { get { return GetTexture("_MainTex"); } set { SetTexture("_MainTex", value); } }

        public extern int renderQueue
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public void SetColor(string name, Color color) { SetColor(Shader.PropertyToID(name), color); }
        public void SetColor(int nameID, Color color) { INTERNAL_CALL_SetColor(this, nameID, ref color); }
        // Vectors are stored as colours.
        public void SetVector(string name, Vector4 vector) { SetVector(Shader.PropertyToID(name), vector); }
        public void SetVector(int nameID, Vector4 vector) { SetColor(nameID, new Color(vector.x, vector.y, vector.z, vector.w)); }
        public Color GetColor(string name) { return GetColor(Shader.PropertyToID(name)); }
        public Color GetColor(int nameID)
        {
            Color color;
            INTERNAL_CALL_GetColor(this, nameID, out color);
            return color;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetColor(Material self, int nameID, ref Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetColor(Material self, int nameID, out Color color);

        public void SetFloat(string name, float value) { SetFloat(Shader.PropertyToID(name), value); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloat(int nameID, float value);
        public float GetFloat(string name) { return GetFloat(Shader.PropertyToID(name)); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetFloat(int nameID);
        // Integers are stored as floats.
        public void SetInt(string name, int value) { SetFloat(name, value); }
        public void SetInt(int nameID, int value) { SetFloat(nameID, value); }
        public int GetInt(string name) { return (int)GetFloat(name); }
        public int GetInt(int nameID) { return (int)GetFloat(nameID); }

        public void SetTexture(string name, Texture texture) { SetTexture(Shader.PropertyToID(name), texture); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTexture(int nameID, Texture texture);
        public Texture GetTexture(string name) { return GetTexture(Shader.PropertyToID(name)); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Texture GetTexture(int nameID);

        public bool HasProperty(string name) { return HasProperty(Shader.PropertyToID(name)); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasProperty(int nameID);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EnableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisableKeyword(string keyword);
    }

    public enum TextureFormat
    {
        Alpha8 = 1,
        ARGB4444 = 2,
        RGB24 = 3,
        RGBA32 = 4,
        ARGB32 = 5,
        RGB565 = 7,
    }

    public enum RenderTextureFormat
    {
        ARGB32 = 0,
        Depth = 1,
        Default = 7,
    }

    public enum RenderTextureReadWrite
    {
        Default = 0,
        Linear = 1,
        sRGB = 2,
    }

    [StructLayout(LayoutKind.Sequential)]
    public class Texture : Object
    {
        public virtual int width { get { return Internal_GetWidth(this); } }
        public virtual int height { get { return Internal_GetHeight(this); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetWidth(Texture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetHeight(Texture texture);
        // 1 for a texture without mipmaps.
        public extern int mipmapCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    // A texture with a CPU copy of its pixels while readable; Apply uploads.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Texture2D : Texture
    {
        public Texture2D(int width, int height) { Internal_Create(this, width, height, TextureFormat.ARGB32, true, false, IntPtr.Zero); }
        public Texture2D(int width, int height, TextureFormat format, bool mipmap)
        {
            Internal_Create(this, width, height, format, mipmap, false, IntPtr.Zero);
        }

        public extern TextureFormat format { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_Create(Texture2D self, int width, int height, TextureFormat format, bool mipmap, bool linear, IntPtr nativeTexture);

        public static extern Texture2D whiteTexture
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public Color GetPixelBilinear(float u, float v)
        {
            Color color;
            INTERNAL_CALL_GetPixelBilinear(this, u, v, out color);
            return color;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetPixelBilinear(Texture2D self, float u, float v, out Color color);

        public void SetPixels32(Color32[] colors) { SetAllPixels32(colors, 0); }
        public void SetPixels32(Color32[] colors, int miplevel) { SetAllPixels32(colors, miplevel); }
        public void SetPixels32(int x, int y, int blockWidth, int blockHeight, Color32[] colors)
        {
            SetBlockOfPixels32(x, y, blockWidth, blockHeight, colors, 0);
        }
        public void SetPixels32(int x, int y, int blockWidth, int blockHeight, Color32[] colors, int miplevel)
        {
            SetBlockOfPixels32(x, y, blockWidth, blockHeight, colors, miplevel);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAllPixels32(Color32[] colors, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBlockOfPixels32(int x, int y, int blockWidth, int blockHeight, Color32[] colors, int miplevel);

        public Color32[] GetPixels32() { return GetPixels32(0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int miplevel);

        public void Apply() { Apply(true, false); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern byte[] EncodeToPNG();

        // Copies a rectangle of the current render target to (destX, destY).
        public void ReadPixels(Rect source, int destX, int destY) { INTERNAL_CALL_ReadPixels(this, ref source, destX, destY, true); }
        public void ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps)
        {
            INTERNAL_CALL_ReadPixels(this, ref source, destX, destY, recalculateMipMaps);
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_ReadPixels(Texture2D self, ref Rect source, int destX, int destY, bool recalculateMipMaps);
    }

    [StructLayout(LayoutKind.Sequential)]
    public class RenderTexture : Texture
    {
        public override int width { get { return Internal_GetWidth(this); } }
        public override int height { get { return Internal_GetHeight(this); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetWidth(RenderTexture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetHeight(RenderTexture texture);

        // The current render target; null is the back buffer.
        public static extern RenderTexture active
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static RenderTexture GetTemporary(int width, int height)
        {
            return GetTemporary(width, height, 0, RenderTextureFormat.Default, RenderTextureReadWrite.Default, 1);
        }
        public static RenderTexture GetTemporary(int width, int height, int depthBuffer)
        {
            return GetTemporary(width, height, depthBuffer, RenderTextureFormat.Default, RenderTextureReadWrite.Default, 1);
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern RenderTexture GetTemporary(int width, int height, int depthBuffer, RenderTextureFormat format,
                                                        RenderTextureReadWrite readWrite, int antiAliasing);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReleaseTemporary(RenderTexture temp);
    }
}

namespace VelmoEngine.Rendering
{
    public enum ShadowCastingMode
    {
        Off = 0,
        On = 1,
        TwoSided = 2,
        ShadowsOnly = 3,
    }

    public enum ReflectionProbeUsage
    {
        Off = 0,
        BlendProbes = 1,
        BlendProbesAndSkybox = 2,
        Simple = 3,
    }
}
