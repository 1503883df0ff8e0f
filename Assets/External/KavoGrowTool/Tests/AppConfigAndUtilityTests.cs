using System;
using System.Collections.Generic;
using System.IO;
using VelmoEngine;
using VelmoEngineTests;

namespace KavoGrowTool.Tests
{
    public static class AppConfigTests
    {
        static AppConfigEntry Entry(GameObject holder, string bundleId, string alternativeId, string parentsUrl)
        {
            AppConfigEntry entry = holder.AddComponent<AppConfigEntry>();
            entry.bundleId = bundleId;
            entry.alternativeId = alternativeId;
            entry.parentsUrl = parentsUrl;
            return entry;
        }

        // A set whose current platform lists the given entries.
        static AppConfigSet MakeSet(GameObject holder, params AppConfigEntry[] entries)
        {
            AppConfigSet set = holder.AddComponent<AppConfigSet>();
            PlatformConfig current = holder.AddComponent<PlatformConfig>();
            current.components.AddRange(entries);
            set.platforms = new PlatformConfig[] {null, current};
            return set;
        }

        [Test]
        static void LookupsTakeTheFirstEntryInListOrderAndFallBackToTheBundleId()
        {
            var holder = new GameObject("config");
            AppConfigEntry first = Entry(holder, "com.kavo.salon", "salon-a", "first");
            AppConfigEntry second = Entry(holder, "com.kavo.salon", "salon-b", "second");
            AppConfigSet.Use(MakeSet(holder, first, second));
            try
            {
                Assert.AreEqual("first", AppConfigSet.FindAppConfigEntry("com.kavo.salon").parentsUrl, "duplicate identifiers: the first");
                Assert.AreEqual("second", AppConfigSet.FindAppConfigEntryByAlternativeId("salon-b", "x").parentsUrl, "by the other id");
                Assert.AreEqual("first", AppConfigSet.FindAppConfigEntryByAlternativeId("unknown", "com.kavo.salon").parentsUrl,
                                "an unknown alternative id falls back to the bundle id");
                Assert.IsTrue(AppConfigSet.FindAppConfigEntry("com.kavo.zoo") == null, "no such app");
                Assert.IsTrue(AppConfigSet.GetComponents<AppConfigEntry>(PlatformKind.Android) == null, "no object for that platform");
                Assert.AreEqual(1, AppConfigSet.GetPlatformKind(), "the running platform");
                bool raised = false;
                try { AppConfigSet.Instance.Get(2); }
                catch (IndexOutOfRangeException) { raised = true; }
                Assert.IsTrue(raised, "an index past the platforms raises");
            }
            finally
            {
                AppConfigSet.Use(null);
                VelmoEngine.Object.DestroyImmediate(holder);
            }
        }

        [Test]
        static void AfterTheShutdownMarkADestroyedSetIsNotLoadedAgain()
        {
            var holder = new GameObject("config");
            AppConfigSet.Use(MakeSet(holder));
            VelmoEngine.Object.DestroyImmediate(holder);
            int loads = AppConfigSet.loadCount;
            AppConfigSet.MarkShutdown();
            try
            {
                Assert.IsTrue(AppConfigSet.Instance == null, "destroyed counts as none");
                Assert.AreEqual(loads, AppConfigSet.loadCount, "no load after the mark");
            }
            finally
            {
                AppConfigSet.ClearShutdownMark();
                AppConfigSet.Use(null);
            }
            Assert.IsTrue(AppConfigSet.Instance == null, "no resource here");
            Assert.AreEqual(loads + 1, AppConfigSet.loadCount, "without the mark it is looked for");
        }

        [Test]
        static void EntriesAnswerTheirItemsSettingsAndPattern()
        {
            var holder = new GameObject("entry");
            try
            {
                AppConfigEntry entry = holder.AddComponent<AppConfigEntry>();
                entry.itemList.Add("hair");
                entry.settings = new[] {new SettingPair {key = "a", value = "1"}, new SettingPair {key = "a", value = "2"}};
                Assert.IsTrue(entry.ContainsItem("hair") && !entry.ContainsItem("Hair"), "items by value");
                Assert.AreEqual("1", entry.GetSetting("a"), "the first pair of a key");
                Assert.IsTrue(entry.GetSetting("A") == null, "keys compare ordinally");
                Assert.IsTrue(entry.parentsTileEnabled && entry.promoTileEnabled, "tiles on at creation");
                Assert.IsTrue(AppConfigEntry.MatchesPattern("com.kavo.salon") && !AppConfigEntry.MatchesPattern("salon"), "pattern");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(holder);
            }
        }
    }

    public static class UtilityTests
    {
        [Test]
        static void CodeTextsVersionsAndPlatformKinds()
        {
            Assert.AreEqual("", CodeTextTable.GetText(0), "code 0");
            Assert.AreEqual("", CodeTextTable.GetText(99), "an unknown code");
            Assert.AreEqual("No connection", CodeTextTable.GetText(1), "code 1");
            Assert.AreEqual("1.5.1", UtilityVersions.GetCurrentVersion(), "the last listed version");
            Assert.AreEqual(1, PlatformInfo.GetPlatformKind(), "platform kind");
            Assert.AreEqual(3, PlatformInfo.GetAllMembers<PlatformKind>().Length, "every member");
            bool raised = false;
            try { PlatformInfo.GetAllMembers<int>(); }
            catch (InvalidCastException) { raised = true; }
            Assert.IsTrue(raised, "another element type raises the invalid cast");
        }

        [Test]
        static void EmphasisWrapsTheTextInsideItsWhiteSpace()
        {
            Assert.AreEqual("**", MarkupText.Italic(""), "empty");
            Assert.AreEqual("  *word*  ", MarkupText.Emphasize("  word  ", 1), "spaces stay outside");
            Assert.AreEqual("**bold**", MarkupText.Bold("bold"), "bold");
            Assert.AreEqual("** ", MarkupText.Italic(" "), "white space only: both runs first");
            Assert.AreEqual("*a\\*b\\_c*", MarkupText.Italic("a*b_c"), "special characters escaped first");
            Assert.AreEqual("plain words", MarkupText.Escape("plain words"), "nothing to escape");
            Assert.AreEqual(-1, MarkupText.FirstNonWhiteSpace("   "), "none");
            Assert.AreEqual(2, MarkupText.LastNonWhiteSpace(" ab "), "last");
        }

        [Test]
        static void FilesOfTheKindAreListedRelativeToTheProjectRootFolderBeforeSubfolders()
        {
            string root = ProjectFiles.GetProjectRoot();
            string folder = Path.Combine(root, "PluginListing" + Environment.TickCount);
            Directory.CreateDirectory(Path.Combine(folder, "Inner"));
            try
            {
                File.WriteAllText(Path.Combine(folder, "A.cs"), "");
                File.WriteAllText(Path.Combine(folder, "B.txt"), "");
                File.WriteAllText(Path.Combine(folder, "C.cs.bak"), "");
                File.WriteAllText(Path.Combine(folder, "Inner", "D.cs"), "");
                List<string> files = ProjectFiles.ListFilesBelow(folder);
                string name = Path.GetFileName(folder);
                Assert.AreEqual(2, files.Count, "only the extension");
                Assert.AreEqual(Path.Combine(name, "A.cs"), files[0], "relative, the folder's own first");
                Assert.AreEqual(Path.Combine(name, "Inner", "D.cs"), files[1], "then the subfolders'");
            }
            finally
            {
                Directory.Delete(folder, true);
            }
        }
    }
}
