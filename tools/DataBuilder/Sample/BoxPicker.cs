using VelmoEngine;

namespace VelmoSample
{
    // Casts a ray from the first camera through every touch that begins and
    // tests it against this object's box collider alone; logs the mouse
    // messages the box gets.
    public class BoxPicker : ScriptBehaviour
    {
        BoxCollider box;

        void Start()
        {
            box = GetComponent<BoxCollider>();
        }

        void Update()
        {
            Camera[] cameras = Camera.allCameras;
            if (box == null || cameras.Length == 0)
                return;
            for (int i = 0; i < Input.touchCount; ++i)
            {
                Touch touch = Input.GetTouch(i);
                if (touch.phase != TouchPhase.Began)
                    continue;
                Ray ray = cameras[0].ScreenPointToRay(new Vector3(touch.position.x, touch.position.y, 0f));
                RaycastHit hit;
                if (box.Raycast(ray, out hit, 100f))
                    Debug.Log("Picked " + hit.collider.gameObject.name);
            }
        }

        void OnMousePress() { Debug.Log(name + ": mouse press"); }
        void OnMouseClick() { Debug.Log(name + ": mouse click"); }
        void OnMouseRelease() { Debug.Log(name + ": mouse release"); }
    }
}
