using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoBench
{
    public class BenchClickReceiver : ScriptBehaviour, IPointerClickReceiver
    {
        public static int calls;
        public void ReceivePointerClick(PointerEventRecord eventData) { calls++; }
    }

    public class BenchBystander : ScriptBehaviour {}

    // The click dispatch of the benchmark and its floor: a plain loop making
    // the engine calls delivery cannot avoid.
    public static class UIDispatchLoop
    {
        static GameObject s_Target;
        static GameObject s_Leaf;
        static PointerEventRecord s_Record;
        static readonly List<Component> s_Components = new List<Component>();
        static readonly ReusableObjectPool<List<IUIEventReceiver>> s_Handlers =
            new ReusableObjectPool<List<IUIEventReceiver>>(null, ClearFromEnd);
        static readonly DeliveryFunction<IPointerClickReceiver> s_Entry = EventDispatch.pointerClickEntry;

        static void ClearFromEnd(List<IUIEventReceiver> list)
        {
            for (int i = list.Count - 1; i >= 0; i--)
                list.RemoveAt(i);
        }

        // A target of six components (transform, three bystanders, two
        // receivers) and a leaf with ten ancestors, the top one receiving.
        public static void Setup()
        {
            s_Record = new PointerEventRecord(null);
            s_Target = new GameObject("target");
            s_Target.AddComponent<BenchBystander>();
            s_Target.AddComponent<BenchClickReceiver>();
            s_Target.AddComponent<BenchBystander>();
            s_Target.AddComponent<BenchClickReceiver>();
            s_Target.AddComponent<BenchBystander>();
            GameObject parent = new GameObject("ancestor 10");
            parent.AddComponent<BenchClickReceiver>();
            for (int i = 9; i >= 0; --i)
            {
                var child = new GameObject(i == 0 ? "leaf" : "ancestor " + i);
                child.AddComponent<BenchBystander>();
                child.transform.SetParent(parent.transform, false);
                parent = child;
            }
            s_Leaf = parent;
            Execute(1);
            Floor(1);
            StepsFloor(1);
            UpChain(1);
        }

        // Each returns the receiver calls it made.
        public static int Execute(int count)
        {
            BenchClickReceiver.calls = 0;
            for (int i = 0; i < count; i++)
                EventDispatch.Execute(s_Target, s_Record, EventDispatch.pointerClickEntry);
            return BenchClickReceiver.calls;
        }

        public static int Floor(int count)
        {
            BenchClickReceiver.calls = 0;
            for (int i = 0; i < count; i++)
            {
                if (!s_Target.activeInHierarchy)
                    continue;
                s_Target.GetComponents(s_Components);
                for (int c = 0; c < s_Components.Count; c++)
                {
                    var receiver = s_Components[c] as IPointerClickReceiver;
                    if (receiver != null && ((Behaviour)s_Components[c]).isActiveAndEnabled)
                        receiver.ReceivePointerClick(s_Record);
                }
            }
            return BenchClickReceiver.calls;
        }

        // Every step delivery must take, written for this one kind without the
        // generic dispatch: a pooled handler list, the engine null test, a
        // pooled component list, the receive test, the conversion and the
        // entry call, each inside its own failure guard.
        public static int StepsFloor(int count)
        {
            BenchClickReceiver.calls = 0;
            for (int i = 0; i < count; i++)
            {
                List<IUIEventReceiver> handlers = s_Handlers.Get();
                if (s_Target != null && s_Target.activeInHierarchy)
                {
                    List<Component> components = ReusableListPool<Component>.Get();
                    s_Target.GetComponents(components);
                    for (int c = 0; c < components.Count; c++)
                    {
                        Component component = components[c];
                        if (!(component is IPointerClickReceiver))
                            continue;
                        Behaviour behaviour = component as Behaviour;
                        if (object.ReferenceEquals(behaviour, null) || behaviour.isActiveAndEnabled)
                            handlers.Add((IUIEventReceiver)component);
                    }
                    ReusableListPool<Component>.Release(components);
                }
                for (int h = 0; h < handlers.Count; h++)
                {
                    IPointerClickReceiver handler;
                    try
                    {
                        handler = (IPointerClickReceiver)handlers[h];
                    }
                    catch (System.Exception e)
                    {
                        Debug.LogException(e);
                        continue;
                    }
                    try
                    {
                        s_Entry(handler, s_Record);
                    }
                    catch (System.Exception e)
                    {
                        Debug.LogException(e);
                    }
                }
                s_Handlers.Release(handlers);
            }
            return BenchClickReceiver.calls;
        }

        public static int UpChain(int count)
        {
            BenchClickReceiver.calls = 0;
            for (int i = 0; i < count; i++)
                EventDispatch.ExecuteUpChain(s_Leaf, s_Record, EventDispatch.pointerClickEntry);
            return BenchClickReceiver.calls;
        }
    }
}
