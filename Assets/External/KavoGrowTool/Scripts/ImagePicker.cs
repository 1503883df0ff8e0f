using System;
using System.Runtime.InteropServices;
using VelmoEngine;

namespace KavoGrowTool
{
    // The caller of the photo picker, told in this order: the buffer to copy
    // into, then the picked picture's size, or the failure.
    public interface IImagePickerListener
    {
        void ProvideBuffer(out byte[] buffer, int size);
        void OnImagePicked(int width, int height);
        void OnImagePickFailed();
    }

    // The native side's answer: the picture's size and its PNG byte count.
    [Serializable]
    public class PickedImageInfo
    {
        public int width;
        public int height;
        public int size;
    }

    // The script object the native picker answers.
    public class ImagePickerReceiver : ScriptBehaviour
    {
        public const string AnswerMethod = "OnImagePickerAnswer";

        void OnImagePickerAnswer(string answer) { ImagePickerBridge.HandlePickerAnswer(answer); }
    }

    public static class ImagePickerBridge
    {
        [DllImport("__Internal")] static extern int KZOpenImagePicker(IntPtr objectName, IntPtr methodName);
        [DllImport("__Internal")] static extern int KZCopyPickedImage(IntPtr buffer, int size);

        static GameObject receiverObject;
        static IImagePickerListener listener;

        // False while a pick is under way; the listener is told later.
        public static bool OpenImagePicker(IImagePickerListener pickListener)
        {
            if (receiverObject == null)
            {
                receiverObject = new GameObject(typeof(ImagePickerReceiver).Name);
                receiverObject.AddComponent<ImagePickerReceiver>();
            }
            listener = pickListener;
            IntPtr name = Marshal.StringToHGlobalAnsi(typeof(ImagePickerReceiver).Name);
            IntPtr method = Marshal.StringToHGlobalAnsi(ImagePickerReceiver.AnswerMethod);
            try
            {
                return KZOpenImagePicker(name, method) != 0;
            }
            finally
            {
                Marshal.FreeHGlobal(name);
                Marshal.FreeHGlobal(method);
            }
        }

        // The listener hears once: the buffer is asked for, the bytes copied
        // while it is pinned, and the answer given after the pin is released.
        public static void HandlePickerAnswer(string answer)
        {
            IImagePickerListener current = listener;
            if (current == null)
                return;
            PickedImageInfo info = null;
            try { info = JsonUtility.FromJson<PickedImageInfo>(answer); }
            catch (Exception) { info = null; }
            if (info == null || info.size <= 0)
            {
                current.OnImagePickFailed();
                return;
            }
            byte[] buffer;
            current.ProvideBuffer(out buffer, info.size);
            if (buffer == null || buffer.Length < info.size)
            {
                current.OnImagePickFailed();
                return;
            }
            bool copied;
            GCHandle pin = GCHandle.Alloc(buffer, GCHandleType.Pinned);
            try { copied = KZCopyPickedImage(pin.AddrOfPinnedObject(), buffer.Length) != 0; }
            finally { pin.Free(); }
            if (copied)
                current.OnImagePicked(info.width, info.height);
            else
                current.OnImagePickFailed();
        }

        public static void ForgetListenerForTests() { listener = null; }
    }
}
