using System;
using VelmoEngine;

namespace KavoSalon
{
    // The device generations the game tells apart, by the names the engine
    // gives them; a filter's mask has one bit per member, by position.
    public enum SalonDevice
    {
        iPhone3GS,
        iPhone4,
        iPodTouch4Gen,
        iPad2Gen,
        iPhone4S,
        iPad3Gen,
        iPhone5,
        iPodTouch5Gen,
        iPadMini1Gen,
        iPad4Gen,
        iPhone5C,
        iPhone5S,
        iPadAir1,
        iPadMini2Gen,
        iPhone6,
        iPhone6Plus,
        iPadMini3Gen,
        iPadAir2,
        iPhone6S,
        iPhone6SPlus,
        iPadPro1Gen,
        iPadMini4Gen,
    }

    // Holds the member names of an enumeration for the inspector.
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class EnumNamesAttribute : FieldAttributeBase
    {
        public readonly string[] names;

        public EnumNamesAttribute(Type enumType)
        {
            names = Enum.GetNames(enumType);
        }
    }

    // A shared settings asset answering one boolean for the running device:
    // on unless the device's bit is set in the mask.
    public class DeviceFilter : ScriptableObject
    {
        [FieldGroup("General", "")]
        public bool showInInspector = true;
        [FieldGroup("iOS", "")]
        [EnumNames(typeof(SalonDevice))]
        public int iosMask;
        public bool isOn;

        static int s_DeviceIndex = -1;
        static bool s_DeviceIndexKnown;

        // The running device's position in the device list, -1 when it is not in it.
        public static int deviceIndex
        {
            get
            {
                if (!s_DeviceIndexKnown)
                {
                    s_DeviceIndex = IndexOf(VelmoEngine.iOS.Device.generation.ToString());
                    s_DeviceIndexKnown = true;
                }
                return s_DeviceIndex;
            }
        }

        public static int IndexOf(string generationName)
        {
            string[] names = Enum.GetNames(typeof(SalonDevice));
            for (int i = 0; i < names.Length; ++i)
                if (names[i] == generationName)
                    return i;
            return -1;
        }

        // Bit bit mod 32 of the mask; -1 is bit 31.
        public static bool IsBitSet(int bit, int mask)
        {
            return (mask & (1 << (((bit % 32) + 32) % 32))) != 0;
        }

        public static bool IsOnFor(int index, int mask)
        {
            return !IsBitSet(index, mask);
        }

        // The answer, without storing it.
        public bool Test()
        {
            return IsOnFor(deviceIndex, iosMask);
        }

        void OnEnable()
        {
            isOn = Test();
        }
    }

    // A filter over the GPU's name and model number; never on here.
    public class GpuDeviceFilter : ScriptableObject
    {
        [FieldGroup("Android GPU Device", "")]
        public string gpuName;
        [FieldGroup("Android GPU Device", "")]
        public int modelMinimum = 200;
        [FieldGroup("Android GPU Device", "")]
        public int modelMaximum = 299;
        [FieldGroup("General", "")]
        public bool showInInspector = true;
        public bool isOn;

        public bool Test()
        {
            return false;
        }

        void OnEnable()
        {
            isOn = false;
        }
    }
}
