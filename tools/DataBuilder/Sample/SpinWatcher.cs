using VelmoEngine;

namespace VelmoSample
{
    // Hears the "Spin" clip's event half-way through its turn, once.
    public class SpinWatcher : ScriptBehaviour
    {
        bool heard;

        void OnSpinHalfway()
        {
            if (heard)
                return;
            heard = true;
            Debug.Log("Spin: halfway");
        }
    }
}
