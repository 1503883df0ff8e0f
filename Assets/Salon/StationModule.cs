using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    [Serializable]
    public class Station
    {
        public int id;
        public Vector3 position;
        // How far along x the camera stands off while this station is shown.
        public float cameraOffset;
    }

    // Where the view is along the stations, as normalised positions (0 the
    // first station, 1 the last): the current one eases to the target.
    [Serializable]
    public class ViewMover
    {
        public float current;
        public float target;
        public float speed = 2f;

        public bool IsMoving { get { return current != target; } }

        public void Step(float deltaTime)
        {
            current = Mathf.MoveTowards(current, target, speed * deltaTime);
        }
    }

    // The salon's stations (views along it) and the one shown.
    [Serializable]
    public class StationModule : ManagedModule
    {
        public List<Station> stations = new List<Station>();
        public ViewMover viewMover = new ViewMover();
        [NonSerialized] public Station current;
        public bool locked;
        // The selector's handle; without one it is never held and stands at its first stop.
        public StationHandle handle;
        // Off while the customer's entrance runs: no station is chosen then.
        [NonSerialized] public bool switchedOn = true;

        public bool HandleHeld { get { return handle != null && handle.Held; } }
        public float HandlePosition { get { return handle != null ? handle.NormalisedPosition : 1f; } }
        public float HandleMotion { get { return handle != null ? handle.motion : 0f; } }

        public float CameraOffset { get { return current != null ? current.cameraOffset : 0f; } }

        // A station's normalised place along the list; a lone station sits at 0.
        public float NormalisedPosition(int index)
        {
            return stations.Count < 2 ? 0f : (float)index / (stations.Count - 1);
        }

        public void SelectStation(int id)
        {
            if (locked || !switchedOn)
                return;
            int index = stations.FindIndex(s => s.id == id);
            if (index < 0)
                return;
            current = stations[index];
            viewMover.target = NormalisedPosition(index);
        }

        public void Lock()
        {
            locked = true;
        }

        public override void OnModuleUpdate()
        {
            viewMover.Step(Time.deltaTime);
            if (handle != null)
                handle.Step();
        }
    }
}
