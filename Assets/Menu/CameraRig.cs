using System;
using KavoGrowTool;
using VelmoEngine;

namespace KavoSalon
{
    // The menu camera between the wide title shot (zoom 0) and the close
    // picker shot (zoom 1), with a slow sway of its look-at point.
    public class CameraRig : ManagedBehaviour
    {
        public TransformBlend positionBlend = new TransformBlend();
        public TransformBlend lookBlend = new TransformBlend();
        public AnimationCurve swayCurveX = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 0f));
        public AnimationCurve swayCurveY = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 0f));
        public float swaySpeed = 0.12f;
        public float swayAmplitude = 0.02f;
        public float zoomSpeed = 1f;
        public Transform rigTransform;
        [NonSerialized] public ScreenWidthGauge screenWidth;
        [NonSerialized] public MenuController menuController;
        [NonSerialized] public CharacterPicker zoomListener;
        [NonSerialized] public Camera camera;
        [NonSerialized] public Transform cameraTransform;
        [NonSerialized] public Vector3 position;
        [NonSerialized] public Vector3 lookPoint;
        [NonSerialized] public float zoom = 1f;
        [NonSerialized] public float zoomTarget = 1f;
        [NonSerialized] public float swayPhase;
        public float swayWeight = 1f;
        // The device's long-screen kind as the device facts hold it; tests replace it.
        [NonSerialized] public Func<object> longScreenKind = () => ServicesFacade.GetDeviceFacts()[DeviceFacts.LongScreenKindKey];

        protected override void OnManagedStart()
        {
            MenuController menu = MenuController.GetRoot();
            if (menu != null)
                Attach(menu);
        }

        // The root refers to the rig, so the rig wakes first and finds the
        // root only on the first frame.
        protected override void OnManagedFirstFrame()
        {
            MenuController menu = MenuController.GetRoot();
            if (camera == null && menu != null)
                Attach(menu);
        }

        public void Attach(MenuController menu)
        {
            menuController = menu;
            screenWidth = menu.screenWidth;
            zoomListener = menu.picker;
            camera = menu.cameraHolder.camera;
            cameraTransform = camera.transform;
            lookPoint = lookBlend.EvaluatePosition(zoom);
            position = positionBlend.EvaluatePosition(zoom);
            PlaceCamera((int)longScreenKind());
        }

        // A tall screen held upright moves the camera back a little.
        public void PlaceCamera(int kind)
        {
            if (kind == (int)LongScreenKind.TallUpright)
            {
                cameraTransform.localPosition = new Vector3(0.015f, 0f, -0.7f);
                camera.farClipPlane = 22f;
            }
            else
            {
                cameraTransform.localPosition = Vector3.zero;
                camera.farClipPlane = 20f;
            }
        }

        public void ZoomOut() { zoomTarget = 0f; }
        public void ZoomIn() { zoomTarget = 1f; }
        public void SnapOut() { zoom = zoomTarget = 0f; }
        public void SnapIn() { zoom = zoomTarget = 1f; }

        protected override void OnManagedUpdate()
        {
            if (camera != null)
                Step(Time.deltaTime);
        }

        public void Step(float deltaTime)
        {
            if (zoom < zoomTarget)
                zoom = Mathf.Min(zoom + deltaTime * zoomSpeed, 1f);
            else if (zoom > zoomTarget)
                zoom = Mathf.Max(zoom - deltaTime * zoomSpeed, 0f);
            DeviceQualitySettings quality = DeviceQualitySettings.Instance;
            if (quality != null && quality.tegra3)
            {
                if (zoomListener != null)
                    zoomListener.ApplyZoom(zoom);
                if (camera != null)
                    camera.farClipPlane = Mathf.Approximately(zoom, 1f) ? 5.5f : 20f;
            }
            position = positionBlend.EvaluatePosition(zoom);
            lookPoint = lookBlend.EvaluatePosition(zoom);
            swayPhase = (swayPhase + deltaTime * swaySpeed) % 1f;
            Vector3 sway = swayWeight > 0f
                               ? new Vector3(swayCurveX.Evaluate(swayPhase) * swayAmplitude * swayWeight,
                                             swayCurveY.Evaluate(swayPhase) * swayAmplitude * swayWeight, 0f)
                               : Vector3.zero;
            rigTransform.rotation = Quaternion.LookRotation(lookPoint + sway - position, positionBlend.EvaluateUp(zoom));
            rigTransform.position = position;
        }
    }
}
