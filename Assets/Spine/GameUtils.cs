using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // Shuffles, typed component lookups, enumeration parsing and the
    // collection copier the game's components share.
    public static class GameUtils
    {
        // Fisher-Yates in place; arrays of 0 or 1 elements draw nothing.
        public static void Shuffle(int[] array)
        {
            for (int k = array.Length - 1; k >= 1; --k)
            {
                int j = Random.Range(0, k + 1);
                int swap = array[k];
                array[k] = array[j];
                array[j] = swap;
            }
        }

        public static void Shuffle<T>(T[] array) where T : class
        {
            for (int k = array.Length - 1; k >= 1; --k)
            {
                int j = Random.Range(0, k + 1);
                T swap = array[k];
                array[k] = array[j];
                array[j] = swap;
            }
        }

        public static T GetComponentInto<T>(Component component, ref T field) where T : Component
        {
            field = component.gameObject.GetComponent<T>();
            return field;
        }

        public static T GetOrAddComponent<T>(Component component, ref T field) where T : Component
        {
            GetComponentInto(component, ref field);
            if (field == null)
                field = (T)component.gameObject.AddComponent(typeof(T));
            return field;
        }

        public static T InstantiateUnder<T>(T prefab, Transform parent) where T : Component
        {
            T clone = Object.Instantiate(prefab);
            Transform made = clone.transform;
            made.SetParent(parent);
            made.localPosition = Vector3.zero;
            made.localRotation = Quaternion.identity;
            return clone;
        }

        // The running platform's part of the set, found once.
        public static T GetCurrentPart<T>(PartSet set) where T : Component
        {
            if (set.cachedPart == null && set.parts != null)
                foreach (SetPart part in set.parts)
                    if (part != null && part.kind == PartSet.kRunningKind)
                    {
                        set.cachedPart = part;
                        break;
                    }
            return set.cachedPart as T;
        }

        // The member of that name, in any case; a name that is no member
        // raises ArgumentException.
        public static T ParseEnum<T>(string text)
        {
            return (T)Enum.Parse(typeof(T), text, true);
        }

        const string kCopyMethod = "ToArray";
        const string kCopyError = "CopyCollection: the source is no List<> whose ToArray gives an enumerable";

        // Copies the elements of a List<> (any element type) into the target,
        // each cast to T; null copies nothing.
        public static void CopyCollection<T>(object source, List<T> target)
        {
            if (source == null)
                return;
            Type type = source.GetType();
            if (!type.IsGenericType || type.GetGenericTypeDefinition() != typeof(List<>))
                throw new ArgumentException(kCopyError);
            MethodInfo method = type.GetMethod(kCopyMethod, Type.EmptyTypes);
            if (method == null)
                throw new ArgumentException(kCopyError);
            var elements = method.Invoke(source, null) as IEnumerable;
            if (elements == null)
                throw new ArgumentException(kCopyError);
            IEnumerator enumerator = elements.GetEnumerator();
            try
            {
                while (enumerator.MoveNext())
                    target.Add((T)enumerator.Current);
            }
            finally
            {
                var disposable = enumerator as IDisposable;
                if (disposable != null)
                    disposable.Dispose();
            }
        }
    }

    // Sets one or two components of a transform's vectors.
    public static class TransformSetters
    {
        public static void SetPositionXY(Transform t, float x, float y) { Vector3 v = t.position; v.x = x; v.y = y; t.position = v; }
        public static void SetPositionX(Transform t, float x) { Vector3 v = t.position; v.x = x; t.position = v; }
        public static void SetPositionY(Transform t, float y) { Vector3 v = t.position; v.y = y; t.position = v; }
        public static void SetPositionZ(Transform t, float z) { Vector3 v = t.position; v.z = z; t.position = v; }
        public static void SetLocalPositionX(Transform t, float x) { Vector3 v = t.localPosition; v.x = x; t.localPosition = v; }
        public static void SetLocalPositionY(Transform t, float y) { Vector3 v = t.localPosition; v.y = y; t.localPosition = v; }
        public static void SetLocalPositionZ(Transform t, float z) { Vector3 v = t.localPosition; v.z = z; t.localPosition = v; }
        public static void SetLocalScaleX(Transform t, float x) { Vector3 v = t.localScale; v.x = x; t.localScale = v; }
        public static void SetLocalScaleY(Transform t, float y) { Vector3 v = t.localScale; v.y = y; t.localScale = v; }
        public static void SetLocalScaleZ(Transform t, float z) { Vector3 v = t.localScale; v.z = z; t.localScale = v; }
        public static void SetLocalEulerX(Transform t, float x) { Vector3 v = t.localEulerAngles; v.x = x; t.localEulerAngles = v; }
        public static void SetLocalEulerY(Transform t, float y) { Vector3 v = t.localEulerAngles; v.y = y; t.localEulerAngles = v; }
        public static void SetLocalEulerZ(Transform t, float z) { Vector3 v = t.localEulerAngles; v.z = z; t.localEulerAngles = v; }
        public static void SetEulerX(Transform t, float x) { Vector3 v = t.eulerAngles; v.x = x; t.eulerAngles = v; }
        public static void SetEulerY(Transform t, float y) { Vector3 v = t.eulerAngles; v.y = y; t.eulerAngles = v; }
        public static void SetEulerZ(Transform t, float z) { Vector3 v = t.eulerAngles; v.z = z; t.eulerAngles = v; }
    }

    // A colour across two gradients.
    public class GradientPairColour
    {
        public Gradient first;
        public Gradient second;

        public Color Sample(float t, float g)
        {
            return Color.Lerp(first.Evaluate(g), second.Evaluate(g), t);
        }
    }

    // A colour across a list of at least two gradients, t in 0..1.
    public class GradientListColour
    {
        public List<Gradient> gradients = new List<Gradient>();

        public Color Sample(float t, float g)
        {
            int n = gradients.Count;
            float c = 1f / (n - 1);
            int d = Mathf.FloorToInt(t / c);
            if (d < n - 1)
                return Color.Lerp(gradients[d].Evaluate(g), gradients[d + 1].Evaluate(g), (t - c * d) / c);
            return Color.Lerp(gradients[d - 1].Evaluate(g), gradients[d].Evaluate(g), 1f);
        }
    }
}
