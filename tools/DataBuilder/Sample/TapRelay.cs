using System;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoSample
{
    // An event carrying one float, stored with its listeners in the scene.
    [Serializable]
    public class FloatEvent : PersistentEvent<float> {}

    // Raises its stored event when the salon menu's button is clicked, with
    // the click's horizontal position; what it calls is data, not code.
    public class TapRelay : ScriptBehaviour
    {
        public FloatEvent onTouchBegan = new FloatEvent();

        public void Relay(float x)
        {
            onTouchBegan.Invoke(x);
        }
    }
}
