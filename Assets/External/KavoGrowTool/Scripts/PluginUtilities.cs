using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using VelmoEngine;

namespace KavoGrowTool
{
    // Texts of the plug-in's small status codes; code 0 and unknown codes are empty.
    public static class CodeTextTable
    {
        static readonly Dictionary<int, string> s_Texts = new Dictionary<int, string>
        {
            {0, ""}, {1, "No connection"}, {2, "Request timed out"}, {3, "Server error"}, {4, "Invalid answer"},
            {5, "Configuration missing"}, {6, "Configuration outdated"}, {7, "Page not found"}, {8, "Page failed to load"},
            {9, "Gate passed"}, {10, "Gate failed"}, {11, "Gate cancelled"}, {12, "Tile shown"}, {13, "Tile hidden"},
            {14, "Promotion unavailable"}, {15, "Promotion loaded"}, {16, "Movie missing"}, {17, "Movie finished"},
            {18, "Photo saved"}, {19, "Photo not saved"}, {20, "Picker cancelled"}, {21, "Picker failed"}, {22, "Unknown"},
        };

        public static string GetText(int code)
        {
            string text;
            return s_Texts.TryGetValue(code, out text) ? text : s_Texts[0];
        }
    }

    // The utility library's versions, oldest first.
    public static class UtilityVersions
    {
        static readonly int[][] s_Versions =
        {
            new[] {1, 0, 0}, new[] {1, 0, 1}, new[] {1, 1, 0}, new[] {1, 1, 1},
            new[] {1, 3, 0}, new[] {1, 4, 0}, new[] {1, 5, 0}, new[] {1, 5, 1},
        };

        public static string GetCurrentVersion()
        {
            int[] last = s_Versions[s_Versions.Length - 1];
            return last[0] + "." + last[1] + "." + last[2];
        }
    }

    // Escaping and emphasis for a markup with asterisk emphasis.
    public static class MarkupText
    {
        static readonly char[] s_Special = {'\\', '`', '*', '_', '{', '}', '[', ']', '(', ')', '#', '+', '-', '.', '!'};

        public static string Escape(string text)
        {
            var escaped = new StringBuilder(text.Length);
            foreach (char c in text)
            {
                if (Array.IndexOf(s_Special, c) >= 0)
                    escaped.Append('\\');
                escaped.Append(c);
            }
            return escaped.ToString();
        }

        public static int FirstNonWhiteSpace(string text)
        {
            for (int i = 0; i < text.Length; ++i)
                if (!char.IsWhiteSpace(text[i]))
                    return i;
            return -1;
        }

        public static int LastNonWhiteSpace(string text)
        {
            for (int i = text.Length - 1; i >= 0; --i)
                if (!char.IsWhiteSpace(text[i]))
                    return i;
            return -1;
        }

        public static string Emphasize(string text, int count)
        {
            string escaped = Escape(text);
            string marks = new string('*', count);
            int first = FirstNonWhiteSpace(escaped);
            int last = LastNonWhiteSpace(escaped);
            if (first < 0)
                return marks + marks + escaped;
            return escaped.Substring(0, first) + marks + escaped.Substring(first, last - first + 1) + marks +
                   escaped.Substring(last + 1);
        }

        public static string Italic(string text) { return Emphasize(text, 1); }
        public static string Bold(string text) { return Emphasize(text, 2); }
    }

    // Files of one kind below the project's folder, relative to its root.
    public static class ProjectFiles
    {
        public const string SourceFolderName = "Assets";
        public const string TargetFolderName = "External";
        public const string Extension = ".cs";
        public static readonly string Separator = Path.DirectorySeparatorChar.ToString();

        public static string GetProjectRoot() { return Path.GetDirectoryName(Application.dataPath); }
        public static string GetSourceFolder() { return Path.Combine(GetProjectRoot(), SourceFolderName); }
        public static string GetTargetFolder() { return Path.Combine(GetSourceFolder(), TargetFolderName); }
        public static List<string> ListFiles() { return ListFilesBelow(GetTargetFolder()); }

        public static List<string> ListFilesBelow(string folder)
        {
            var files = new List<string>();
            string rootPrefix = GetProjectRoot() + Separator;
            foreach (string file in Directory.GetFiles(folder))
            {
                string name = Path.GetFileName(file);
                int dot = name.LastIndexOf('.');
                if (dot < 0 || !string.Equals(name.Substring(dot), Extension, StringComparison.Ordinal))
                    continue;
                files.Add(Path.Combine(folder, name).Replace(rootPrefix, ""));
            }
            foreach (string subfolder in Directory.GetDirectories(folder))
                files.AddRange(ListFilesBelow(subfolder));
            return files;
        }
    }

    // Destroys its own game object when called (from an animation event or a button).
    public class DestroyOnCall : ScriptBehaviour
    {
        public void DestroySelf() { VelmoEngine.Object.Destroy(gameObject); }
    }

    // Editor markers of configuration fields; they carry no data.
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class AppConfigFieldAttribute : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class BuildConfigFieldAttribute : Attribute
    {
    }

    // Platform-kind operations for scripts and the editor.
    public class PlatformInfo : ScriptBehaviour
    {
        public bool showInEditor;

        public static int GetPlatformKind() { return AppConfigSet.GetPlatformKind(); }

        // Every member of the enumeration T; T of another kind raises the invalid-cast error.
        public static T[] GetAllMembers<T>()
        {
            // The runtime would let an enumeration's array pass as one of its underlying integers.
            if (typeof(T) != typeof(PlatformKind))
                throw new InvalidCastException("PlatformKind members are not " + typeof(T).Name);
            return (T[])Enum.GetValues(typeof(PlatformKind));
        }

        public static PlatformKind GetMember(int value) { return (PlatformKind)value; }
        public static PlatformKind Identity(PlatformKind kind) { return kind; }
        public static AppConfigEntry FindAppConfigEntry(string bundleId) { return AppConfigSet.FindAppConfigEntry(bundleId); }
    }

    // The script side's debug lines: written, like the native plug-in's, only
    // while the plug-in's debug switch is on (NativeBridge.KZEnableDebug), so
    // a normal run shows none of them.
    public static class PluginDebug
    {
        public const string Prefix = "KavoGrowTool -> ";

        public static void Log(string text)
        {
            if (NativeBridge.KZIsDebugEnabled())
                Debug.Log(Prefix + text);
        }
    }
}
