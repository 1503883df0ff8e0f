using System;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoSample
{
    // An event carrying one float, stored with its listeners in the scene.
    [Serializable]
    public class FloatEvent : PersistentEvent<float> {}

    // Raises its stored event for each touch that begins, with the touch's
    // horizontal position in pixels; what it calls is data, not code.
    public class TapRelay : ScriptBehaviour
    {
        public FloatEvent onTouchBegan = new FloatEvent();

        void Update()
        {
            for (int i = 0; i < Input.touchCount; ++i)
            {
                Touch touch = Input.GetTouch(i);
                if (touch.phase == TouchPhase.Began)
                    onTouchBegan.Invoke(touch.position.x);
            }
        }
    }
}
