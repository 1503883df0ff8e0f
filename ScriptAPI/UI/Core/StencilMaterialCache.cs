using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // The destroy helpers of the UI code: at once outside play, at the end of
    // the frame in play.
    public static class UIObjectUtil
    {
        public static void Destroy(Object obj)
        {
            if (obj == null)
                return;
            if (!Application.isPlaying)
            {
                Object.DestroyImmediate(obj);
                return;
            }
            GameObject go = obj as GameObject;
            if (go != null)
                go.transform.SetParent(null);
            Object.Destroy(obj);
        }

        public static void DestroyImmediate(Object obj)
        {
            if (obj == null)
                return;
            if (Application.isEditor)
                Object.DestroyImmediate(obj);
            else
                Object.Destroy(obj);
        }
    }

    // One shared stencil copy of a base material and the holders counting on it.
    public class StencilMaterialEntry
    {
        public Material baseMaterial;
        public Material customMaterial;
        public int count;
        public int stencilReference;
        public int operation;
        public int comparison = 8;
        public int readMask;
        public int writeMask;
        public bool useAlphaClip;
        public int colorMask;
    }

    // Stencil copies of base materials, shared by everyone asking for the
    // same base and settings and destroyed when the last holder gives its
    // copy back. Main thread only.
    public static class StencilMaterialCache
    {
        // The stencil and colour-mask properties of "UI/Default", in the order they are checked.
        public const string kStencilReference = "_StencilRef";
        public const string kStencilOperation = "_StencilPass";
        public const string kStencilComparison = "_StencilCompare";
        public const string kStencilReadMask = "_StencilReadBits";
        public const string kStencilWriteMask = "_StencilWriteBits";
        public const string kColorWriteMask = "_ColourWriteMask";
        public const string kAlphaClipToggle = "_AlphaClipOn";
        public const string kAlphaClipKeyword = "VELMO_UI_ALPHA_CLIP";

        static readonly string[] s_RequiredProperties =
        {
            kStencilReference, kStencilOperation, kStencilComparison, kStencilReadMask, kStencilWriteMask, kColorWriteMask,
        };

        static readonly List<StencilMaterialEntry> s_Entries = new List<StencilMaterialEntry>();

        // How many distinct copies are held.
        public static int entryCount
        {
            get { return s_Entries.Count; }
        }

        [Obsolete("Use Material.Add instead.", true)]
        public static Material Add(Material baseMat, int stencilID)
        {
            return null;
        }

        public static Material Add(Material baseMat, int stencilID, int operation, int compareFunction, int colorWriteMask)
        {
            return Add(baseMat, stencilID, operation, compareFunction, colorWriteMask, 255, 255);
        }

        public static Material Add(Material baseMat, int stencilID, int operation, int compareFunction, int colorWriteMask,
                                   int readMask, int writeMask)
        {
            if ((stencilID <= 0 && colorWriteMask == 15) || baseMat == null)
                return baseMat;

            for (int i = 0; i < s_RequiredProperties.Length; i++)
            {
                if (!baseMat.HasProperty(s_RequiredProperties[i]))
                {
                    Debug.LogWarning(string.Format("Material {0} doesn't have {1} property", baseMat.name, s_RequiredProperties[i]), baseMat);
                    return baseMat;
                }
            }

            for (int i = 0; i < s_Entries.Count; ++i)
            {
                StencilMaterialEntry e = s_Entries[i];
                if (e.baseMaterial == baseMat && e.stencilReference == stencilID && e.operation == operation &&
                    e.comparison == compareFunction && e.writeMask == writeMask && e.readMask == readMask &&
                    e.colorMask == colorWriteMask)
                {
                    ++e.count;
                    return e.customMaterial;
                }
            }

            var entry = new StencilMaterialEntry();
            entry.count = 1;
            entry.baseMaterial = baseMat;
            entry.customMaterial = new Material(baseMat);
            entry.customMaterial.hideFlags = HideFlags.HideAndDontSave;
            entry.stencilReference = stencilID;
            entry.operation = operation;
            entry.comparison = compareFunction;
            entry.readMask = readMask;
            entry.writeMask = writeMask;
            entry.colorMask = colorWriteMask;
            entry.useAlphaClip = operation != 0 && writeMask > 0;

            entry.customMaterial.name = string.Format("Stencil Id:{0}, Op:{1}, Comp:{2}, WriteMask:{3}, ReadMask:{4}, ColorMask:{5} AlphaClip:{6} ({7})",
                stencilID, operation, compareFunction, writeMask, readMask, colorWriteMask, entry.useAlphaClip, baseMat.name);

            Material copy = entry.customMaterial;
            copy.SetInt(kStencilReference, stencilID);
            copy.SetInt(kStencilOperation, operation);
            copy.SetInt(kStencilComparison, compareFunction);
            copy.SetInt(kStencilReadMask, readMask);
            copy.SetInt(kStencilWriteMask, writeMask);
            copy.SetInt(kColorWriteMask, colorWriteMask);
            if (copy.HasProperty(kAlphaClipToggle))
                copy.SetInt(kAlphaClipToggle, entry.useAlphaClip ? 1 : 0);
            if (entry.useAlphaClip)
                copy.EnableKeyword(kAlphaClipKeyword);
            else
                copy.DisableKeyword(kAlphaClipKeyword);

            s_Entries.Add(entry);
            return copy;
        }

        public static void Remove(Material customMat)
        {
            if (customMat == null)
                return;
            for (int i = 0; i < s_Entries.Count; ++i)
            {
                StencilMaterialEntry e = s_Entries[i];
                if (e.customMaterial != customMat)
                    continue;
                if (--e.count == 0)
                {
                    UIObjectUtil.DestroyImmediate(e.customMaterial);
                    e.baseMaterial = null;
                    s_Entries.RemoveAt(i);
                }
                return;
            }
        }

        public static void ClearAll()
        {
            for (int i = 0; i < s_Entries.Count; ++i)
            {
                UIObjectUtil.DestroyImmediate(s_Entries[i].customMaterial);
                s_Entries[i].baseMaterial = null;
            }
            s_Entries.Clear();
        }
    }
}
