using System;
using System.Collections.Generic;
using KavoGrowTool;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // The tool behind the salon's camera: it owns the photo and takes it. It
    // has no touch behaviour on the hair.
    public class PhotoTool : HairTool
    {
        public const int kToolId = 20;
        public const int kPhotoSize = 1024;
        // The preference that switches saving off when it holds 0.
        public static string savePhotosKey = "SavePhotos";
        public const string kSaveName = "Salon Photo";

        public int m_StampMarginX = 42;
        public int m_StampMarginY = 6;
        public Object m_PressSound;
        public Object m_ReleaseSound;
        public Object m_OpenSound;
        public Object m_PrintSound;
        public Object m_PrintSound2;
        public Object m_ShutterSound;
        [NonSerialized] public Texture2D photo;

        // Where the PNG bytes go (the album unless a test puts its own).
        public static Func<byte[], string, bool> albumSaver = PhotoAlbumSaver.SavePngToPhotoAlbum;

        public Texture2D Photo { get { return photo; } }

        public override void OnToolInit()
        {
            isSelected = false;
            photo = new Texture2D(kPhotoSize, kPhotoSize, TextureFormat.RGB24, false);
        }

        public override void OnRackHook() { isSelected = false; }

        public static bool CanSavePhotos()
        {
            return !PlayerPrefs.HasKey(savePhotosKey) || PlayerPrefs.GetInt(savePhotosKey, 0) != 0;
        }

        public void TakePhoto(Camera camera, Texture2D stamp)
        {
            GameAnalytics.TrackPhotoTaken();
            RenderTexture rt = RenderTexture.GetTemporary(kPhotoSize, kPhotoSize, 32, RenderTextureFormat.Default,
                                                          RenderTextureReadWrite.Default, 1);
            // Both are put back before the texture returns to the pool,
            // which may hand it to someone else.
            RenderTexture cameraTarget = camera.targetTexture;
            RenderTexture active = RenderTexture.active;
            try
            {
                camera.targetTexture = rt;
                camera.Render();
                RenderTexture.active = rt;
                photo.ReadPixels(new Rect(0f, 0f, rt.width, rt.height), 0, 0);
                photo.Apply();
            }
            finally
            {
                camera.targetTexture = cameraTarget;
                RenderTexture.active = active;
            }
            if (stamp != null)
                StampPhoto(stamp);
            if (CanSavePhotos())
                SavePhoto();
            RenderTexture.ReleaseTemporary(rt);
        }

        void StampPhoto(Texture2D stamp)
        {
            try
            {
                int x = photo.width - stamp.width - m_StampMarginX;
                PixelBlocks.Paste(photo, stamp, x, m_StampMarginY, true);
            }
            catch (Exception e)
            {
                // An unreadable stamp leaves the photo as it was rendered.
                Debug.LogWarning("Photo: the stamp \"" + stamp.name + "\" could not be pasted (" + e.Message +
                                 "); the photo is kept without it");
            }
        }

        void SavePhoto()
        {
            byte[] png = photo.EncodeToPNG();
            bool saved;
            try
            {
                saved = png != null && png.Length > 0 && albumSaver(png, kSaveName);
            }
            catch (Exception e)
            {
                Debug.LogError("Photo: not saved to the photo album: " + e.Message);
                return;
            }
            if (!saved)
                Debug.LogError(png == null || png.Length == 0 ? "Photo: not saved to the photo album: the PNG encoding failed"
                                                               : "Photo: not saved to the photo album: the album refused it");
        }
    }

    // What the camera station asks of its animator (a test may set its own).
    public interface IStationAnimator
    {
        void Play(string state);
        void CrossFade(string state, float seconds);
    }

    public class EngineStationAnimator : IStationAnimator
    {
        readonly Animator animator;

        public EngineStationAnimator(Animator animator) { this.animator = animator; }

        public void Play(string state) { animator.Play(state); }
        public void CrossFade(string state, float seconds) { animator.CrossFade(state, seconds); }
    }

    // The salon's camera: pressed and lifted over it, it opens photo mode,
    // whose modal handler takes every touch; once the animation arms the
    // shot, the next lifted finger shoots. The animation's events capture,
    // print and end photo mode.
    public class CameraStation : TouchPart
    {
        public const string kPressedState = "Pressed";
        public const string kReleasedState = "Released";
        public const string kOpenState = "Open";
        public const string kShootState = "Shoot";
        public const string kPrintClip = "Print";
        public const string kDeviceLayoutKey = "CameraLayout";
        public static readonly Vector3 kDeviceOffset = new Vector3(0f, 0f, 0.08f);
        const float kPressRay = 10f;
        const float kPressFade = 0.3f;

        public Camera m_Camera;
        public Component m_DeviceOffsetPart;
        public Material m_DisplayMaterial;
        public Texture2D m_Stamp;
        [NonSerialized] public PhotoTool photoTool;
        [NonSerialized] public IStationAnimator animator;
        [NonSerialized] public bool shotArmed;
        [NonSerialized] public QXTouch pressTouch;
        [NonSerialized] public bool pressedInside;

        public bool IsPressed { get; set; }
        public bool PhotoModeActive { get; set; }

        public override void OnPartStart()
        {
            base.OnPartStart();
            photoTool = rack != null ? rack.FindTool(PhotoTool.kToolId) as PhotoTool : null;
            if (animator == null)
            {
                Animator own = GetComponent<Animator>();
                animator = own != null ? new EngineStationAnimator(own) : null;
            }
            IsPressed = false;
            PhotoModeActive = false;
            if (ScreenInfoInstance.Instance.GetInt(kDeviceLayoutKey) == 1 && m_DeviceOffsetPart != null)
                m_DeviceOffsetPart.transform.localPosition += kDeviceOffset;
        }

        PhotoTool Tool { get { return photoTool; } }

        void PlayState(string state)
        {
            if (animator != null)
                animator.Play(state);
        }

        void Sound(Object sound)
        {
            if (sound != null && ToolSoundPlayer.Instance != null)
                ToolSoundPlayer.Instance.PlaySound(sound, 0f, -1f, -1f);
        }

        Object SoundOf(Func<PhotoTool, Object> pick) { return Tool != null ? pick(Tool) : null; }

        public override void OnPartTouchBegan(QXTouch touch)
        {
            if (touch != null)
            {
                pressTouch = touch;
                pressedInside = true;
                IsPressed = true;
                PlayState(kPressedState);
                Sound(SoundOf(t => t.m_PressSound));
            }
            base.OnPartTouchBegan(touch);
        }

        protected virtual bool PressHits(QXTouch touch)
        {
            RaycastHit hit;
            // The station stands on a tray of the shelf, seen through its camera.
            return m_Collider != null && m_Collider.Raycast(ShelfScroller.PartRay(touch), out hit, kPressRay);
        }

        public override void OnOwnerTouchMoved()
        {
            base.OnOwnerTouchMoved();
            if (pressTouch == null)
                return;
            bool hit = PressHits(pressTouch);
            if (pressTouch.phase == QXTouch.kEnded)
            {
                pressTouch = null;
                if (hit)
                    EnterPhotoMode();
                else
                    IsPressed = false;
                return;
            }
            if (hit == pressedInside)
                return;
            pressedInside = hit;
            if (animator != null)
                animator.CrossFade(hit ? kPressedState : kReleasedState, kPressFade);
            Sound(SoundOf(t => hit ? t.m_PressSound : t.m_ReleaseSound));
        }

        public override void OnOwnerTouchEnded()
        {
            base.OnOwnerTouchEnded();
            if (pressTouch == null)
                return;
            PlayState(kReleasedState);
            Sound(SoundOf(t => t.m_ReleaseSound));
            pressTouch = null;
            IsPressed = false;
            PhotoModeActive = false;
        }

        public void EnterPhotoMode()
        {
            if (PhotoModeActive)
                return;
            shotArmed = false;
            PhotoModeActive = true;
            if (TouchInput.Instance != null)
                TouchInput.Instance.AddTouchHandler(OnPhotoModeTouches, QXTouchPriority.Table[6]);
            PlayState(kOpenState);
            Sound(SoundOf(t => t.m_OpenSound));
        }

        public void ExitPhotoMode()
        {
            if (TouchInput.Instance != null)
                TouchInput.Instance.RemoveTouchHandler(OnPhotoModeTouches);
            IsPressed = false;
            PhotoModeActive = false;
        }

        public void ArmShot() { shotArmed = true; }

        public void Shoot()
        {
            if (!shotArmed)
                return;
            shotArmed = false;
            PlayState(kShootState);
            Sound(SoundOf(t => t.m_ShutterSound));
        }

        public void OnPhotoModeTouches(List<QXTouch> touches)
        {
            if (shotArmed && TouchInput.Instance != null && TouchInput.Instance.FindFrameTouch(QXTouch.kEnded, null, false) != null)
                Shoot();
            touches.Clear();
        }

        public void CapturePhoto()
        {
            if (Tool == null)
            {
                Debug.LogError("Camera station \"" + name + "\": the rack has no photo tool");
                return;
            }
            Tool.TakePhoto(m_Camera, m_Stamp);
            if (m_DisplayMaterial != null)
                m_DisplayMaterial.mainTexture = Tool.Photo;
        }

        public void PlayPrint()
        {
            PlayClip(m_Animation, kPrintClip, kQueued);
            Sound(SoundOf(t => t.m_PrintSound));
            Sound(SoundOf(t => t.m_PrintSound2));
        }
    }
}
