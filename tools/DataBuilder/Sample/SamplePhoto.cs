using VelmoEngine;
using KavoSalon;

namespace VelmoSample
{
    // The sample's camera station on tray 2 with the rack's photo tool: a
    // switched-off photo camera frames the head, and a small wall quad at
    // the view's top left shows the last photo. Nothing of the station is
    // drawn; its collider lies left of the view's middle along the shelf,
    // where tray 1's holders never reach.
    public static class SamplePhoto
    {
        static readonly Vector3 kStationAt = new Vector3(-1.5f, -2.67f, 5f);
        static readonly Vector3 kStationSize = new Vector3(0.5f, 0.26f, 0.1f);
        // The head's place in the sample scene, and the picture's half-width around it.
        static readonly Vector3 kHeadAt = new Vector3(-24f, 6.4f, 80f);
        const float kPhotoFieldOfView = 28f;
        static readonly Vector3 kWallAt = new Vector3(-4.3f, 4.6f, 10f);
        const float kWallSize = 1.9f;

        // Joins the photo tool to the rack (before its first frame).
        public static void AddTool(GameController root)
        {
            PhotoTool tool = new GameObject("Photo Tool").AddComponent<PhotoTool>();
            tool.toolId = PhotoTool.kToolId;
            HairTool[] tools = root.toolRack.m_Tools;
            var joined = new HairTool[tools.Length + 1];
            tools.CopyTo(joined, 0);
            joined[tools.Length] = tool;
            root.toolRack.m_Tools = joined;
        }

        // The station on the tray (still switched off, so its handler finds it).
        public static CameraStation AddStation(GameObject tray)
        {
            var holder = new GameObject("Camera Station");
            holder.transform.parent = tray.transform;
            holder.transform.position = kStationAt;
            holder.AddComponent<BoxCollider>().size = kStationSize;
            CameraStation station = holder.AddComponent<CameraStation>();
            station.partId = PhotoTool.kToolId;
            station.m_Collider = holder.GetComponent<BoxCollider>();
            station.marksShelfDrag = true;
            station.m_DeviceOffsetPart = holder.transform;

            var lens = new GameObject("Photo Camera");
            lens.transform.position = Vector3.zero;
            lens.transform.LookAt(kHeadAt, Vector3.up);
            Camera camera = lens.AddComponent<Camera>();
            camera.fieldOfView = kPhotoFieldOfView;
            camera.enabled = false;
            station.m_Camera = camera;
            GameObject wall;
            station.m_DisplayMaterial = MakeWall(out wall);
            holder.AddComponent<SampleStationEvents>().wall = wall;
            return station;
        }

        // A quad facing the camera whose material (the head's) shows the photo.
        static Material MakeWall(out GameObject wall)
        {
            wall = new GameObject("Photo Wall");
            wall.transform.position = kWallAt;
            float h = kWallSize * 0.5f;
            var mesh = new Mesh();
            mesh.vertices = new[] { new Vector3(-h, -h, 0f), new Vector3(h, -h, 0f), new Vector3(h, h, 0f), new Vector3(-h, h, 0f) };
            mesh.uv = new[] { new Vector2(0f, 0f), new Vector2(1f, 0f), new Vector2(1f, 1f), new Vector2(0f, 1f) };
            var white = new Color32(255, 255, 255, 255);
            mesh.colors32 = new[] { white, white, white, white };
            mesh.triangles = new[] { 0, 2, 1, 0, 3, 2 };
            wall.AddComponent<MeshFilter>().sharedMesh = mesh;
            MeshRenderer renderer = wall.AddComponent<MeshRenderer>();
            var head = (SampleHair)Object.FindFirstObjectOfType(typeof(SampleHair));
            MeshRenderer headRenderer = head != null ? head.GetComponent<MeshRenderer>() : null;
            Material shared = headRenderer != null ? headRenderer.sharedMaterial : null;
            if (shared == null)
                return null;
            var material = new Material(shared);
            material.name = "Photo Display";
            renderer.sharedMaterial = material;
            // Blank until the first photo.
            wall.SetActive(false);
            return material;
        }
    }

    // Plays the station's animation events in their order: the shot is armed
    // 0.5 s after photo mode opens, a shot captures and prints the photo, and
    // photo mode ends 1 s later.
    public class SampleStationEvents : ScriptBehaviour
    {
        const float kArmDelay = 0.5f;
        const float kExitDelay = 1f;

        // Shown with the first photo.
        public GameObject wall;
        CameraStation m_Station;
        float m_OpenedAt = -1f;
        float m_ShotAt = -1f;
        bool m_WasArmed;

        void Start()
        {
            m_Station = GetComponent<CameraStation>();
        }

        void Update()
        {
            if (m_Station == null)
                return;
            float now = Time.time;
            if (!m_Station.PhotoModeActive)
            {
                m_OpenedAt = -1f;
                return;
            }
            if (m_OpenedAt < 0f)
            {
                m_OpenedAt = now;
                m_ShotAt = -1f;
                m_WasArmed = false;
                Debug.Log("Camera: photo mode");
            }
            if (m_ShotAt < 0f && !m_WasArmed && now >= m_OpenedAt + kArmDelay)
            {
                m_Station.ArmShot();
                m_WasArmed = true;
                Debug.Log("Camera: ready to shoot");
                return;
            }
            if (m_ShotAt < 0f && m_WasArmed && !m_Station.shotArmed)
            {
                m_ShotAt = now;
                m_Station.CapturePhoto();
                m_Station.PlayPrint();
                if (wall != null)
                    wall.SetActive(true);
                Debug.Log("Camera: photo taken");
            }
            if (m_ShotAt >= 0f && now >= m_ShotAt + kExitDelay)
            {
                m_Station.ExitPhotoMode();
                Debug.Log("Camera: photo mode over");
            }
        }
    }
}
