using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoSample
{
    public class ProbeClickReceiver : UIComponentBase, IPointerClickReceiver
    {
        public void ReceivePointerClick(PointerEventRecord eventData)
        {
            System.Console.WriteLine("ui probe: click received by " + gameObject.name);
        }
    }

    // Uses the UI library from a scene of the player: a click up a parent
    // chain, a tween on the frame clock and the canvases' will-render event.
    public class UIPlayerProbe : ScriptBehaviour
    {
        readonly UITweenRunner<ScalarTween> m_Runner = new UITweenRunner<ScalarTween>();
        int m_WillRender;

        void Start()
        {
            var button = new GameObject("button");
            button.AddComponent<ProbeClickReceiver>();
            var label = new GameObject("label");
            label.transform.SetParent(button.transform, false);
            GameObject handled = EventDispatch.ExecuteUpChain(label, new PointerEventRecord(null), EventDispatch.pointerClickEntry);
            System.Console.WriteLine("ui probe: handled by " + (handled != null ? handled.name : "nobody"));

            Canvas.willRenderCanvases += () => m_WillRender++;
            m_Runner.Init(this);
            var tween = new ScalarTween { startValue = 0, targetValue = 1, duration = 0.05f, ignoreTimeScale = true };
            tween.AddOnChangedCallback(value => { if (value == 1.0f) System.Console.WriteLine("ui probe: tween ended"); });
            m_Runner.StartTween(tween);
        }

        void OnApplicationQuit()
        {
            System.Console.WriteLine("ui probe: will render " + (m_WillRender > 0 ? "raised" : "never raised"));
        }
    }
}
