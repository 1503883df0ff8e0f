using System;
using System.Collections.Generic;
using Newtonsoft.Json;
using VelmoEngineTests;

namespace KavoGrowTool.Tests
{
    public static class ServiceJsonTests
    {
        // The name of the exception the action raises, or "" when it raises none.
        public static string ThrownName(Action action)
        {
            try { action(); }
            catch (Exception error) { return error.GetType().Name; }
            return "";
        }

        [Test]
        static void NamesTurnIntoSnakeCaseAndBack()
        {
            var toSnake = new[]
            {
                new[] {"OSVersion", "o_s_version"},
                new[] {"BundleId", "bundle_id"},
                new[] {"bundleId", "bundle_id"},
                new[] {"plain", "plain"},
                new[] {"X", "x"},
                new[] {"", ""},
            };
            foreach (string[] c in toSnake)
                Assert.AreEqual(c[1], ServiceNaming.ToSnakeCase(c[0]), "to snake case: " + c[0]);
            var fromSnake = new[]
            {
                new[] {"_a__bc", "ABc"},
                new[] {"bundle_id", "BundleId"},
                new[] {"x", "X"},
                new[] {"___", ""},
            };
            foreach (string[] c in fromSnake)
                Assert.AreEqual(c[1], ServiceNaming.FromSnakeCase(c[0]), "from snake case: " + c[0]);
        }

        [Test]
        static void RecordsAreWrittenWithSnakeCaseKeysInDeclarationOrder()
        {
            var apps = new List<InstalledAppInfo>
            {
                new InstalledAppInfo {bundleId = "com.kavo.zoo", name = "Zoo \"2\"", installed = true, urlScheme = "zoo://", companyName = null},
            };
            Assert.AreEqual("[{\"bundle_id\":\"com.kavo.zoo\",\"name\":\"Zoo \\\"2\\\"\",\"installed\":true," +
                            "\"url_scheme\":\"zoo://\",\"company_name\":null}]",
                            JsonConvert.SerializeObject(apps, Service.RequestSettings), "request settings");
            Assert.AreEqual("{\"bundleId\":null,\"name\":null,\"installed\":false,\"urlScheme\":null,\"companyName\":null}",
                            JsonConvert.SerializeObject(new InstalledAppInfo(), new JsonSerializerSettings()),
                            "a default resolver keeps the member names, the snake-case contract is not reused");
            var body = new Dictionary<string, object>
            {
                {"z", -1L}, {"a", 0.5f}, {"m", new[] {"x", "y"}}, {"n", new Dictionary<string, string> {{"k", "line\nbreak"}}},
                {"Launch Count", 2}, {"BundleId", "c"},
            };
            Assert.AreEqual("{\"z\":-1,\"a\":0.5,\"m\":[\"x\",\"y\"],\"n\":{\"k\":\"line\\nbreak\"},\"Launch Count\":2,\"BundleId\":\"c\"}",
                            JsonConvert.SerializeObject(body, Service.RequestSettings),
                            "dictionaries keep their order, nest and keep their keys as given");
        }

        [Test]
        static void AnswersAreReadIntoRecordsAndBadTextIsRefused()
        {
            List<InstalledAppInfo> apps = JsonConvert.DeserializeObject<List<InstalledAppInfo>>(
                " [ {\"bundle_id\":\"a\",\"installed\":\"true\",\"extra\":[1,{}]}, {\"bundle_id\":\"b\\u00e9\",\"installed\":false} ] ",
                Service.AnswerSettings);
            Assert.AreEqual(2, apps.Count, "both entries");
            Assert.AreEqual("a", apps[0].bundleId, "first id");
            Assert.IsTrue(apps[0].installed, "a flag answered as text");
            Assert.AreEqual("b\u00e9", apps[1].bundleId, "escaped text");
            Assert.IsTrue(!apps[1].installed, "second flag");
            Assert.IsTrue(apps[1].name == null, "a missing key stays unset");

            PromotionDocument document = JsonConvert.DeserializeObject<PromotionDocument>(
                "{\"image_url\":\"i\",\"page_url\":\"p\",\"campaign_id\":\"7\"}", Service.AnswerSettings);
            Assert.AreEqual("i|p|7", document.imageUrl + "|" + document.pageUrl + "|" + document.campaignId, "document fields");

            // What the library refuses; answers it reads but the services cannot use
            // (a promotion without addresses) fail in the download itself.
            string[] bad = {"<html>error</html>", "[1,2", "[{}] trailing", "{\"a\" 1}", "\"open", "{\"image_url\":[1]}"};
            foreach (string text in bad)
            {
                Exception thrown = null;
                try { JsonConvert.DeserializeObject<PromotionDocument>(text, Service.AnswerSettings); }
                catch (Exception error) { thrown = error; }
                Assert.IsTrue(thrown is JsonException, "refused: " + text + " (" + (thrown == null ? "nothing thrown" : thrown.GetType().Name) + ")");
            }
        }
    }
}
