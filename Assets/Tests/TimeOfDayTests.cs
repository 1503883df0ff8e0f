using System;
using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class TimeOfDayTests
    {
        static TimeBand[] Bands(params float[] starts)
        {
            var bands = new TimeBand[starts.Length];
            for (int i = 0; i < starts.Length; ++i)
                bands[i] = new TimeBand { name = "Band " + starts[i], startHour = starts[i] };
            return bands;
        }

        static DateRangeRule Rule(int startDay, int startMonth, int endDay, int endMonth, float value)
        {
            return new DateRangeRule { value = value, start = new DayOfYear(startDay, startMonth), end = new DayOfYear(endDay, endMonth) };
        }

        [GameTest]
        static IEnumerator BandsStartAtTheirHourAndWrapOverMidnight(GameTestContext context)
        {
            // (band starts, hour) -> chosen start
            var cases = new[] {
                new { starts = new float[] { 0, 6, 18 }, hour = 5, chosen = 0f },
                new { starts = new float[] { 0, 6, 18 }, hour = 6, chosen = 6f },
                new { starts = new float[] { 0, 6, 18 }, hour = 18, chosen = 18f },
                new { starts = new float[] { 0, 6, 18 }, hour = 23, chosen = 18f },
                new { starts = new float[] { 6, 18 }, hour = 3, chosen = 18f },
                new { starts = new float[] { 6, 18 }, hour = 12, chosen = 6f },
            };
            foreach (var c in cases)
            {
                TimeBand[] bands = Bands(c.starts);
                int index = TimeOfDay.ChooseBand(bands, c.hour);
                Check.Near(c.chosen, bands[index].startHour, 0f, "hour " + c.hour + " over " + c.starts.Length + " bands");
            }
            Check.AreEqual(-1, TimeOfDay.ChooseBand(new TimeBand[0], 12), "no bands, no band");
            yield break;
        }

        [GameTest]
        static IEnumerator DateRulesCompareWholeDaysAndWrapOverTheYearsEnd(GameTestContext context)
        {
            // (rule, month, day) -> contained
            var december = Rule(1, 12, 31, 12, 1);
            var lateAutumn = Rule(15, 11, 15, 12, 1);
            var winter = Rule(20, 12, 10, 1, 1);
            var cases = new[] {
                new { rule = december, month = 12, day = 24, inside = true },
                new { rule = december, month = 11, day = 24, inside = false },
                new { rule = lateAutumn, month = 11, day = 20, inside = true },
                new { rule = lateAutumn, month = 12, day = 1, inside = true },
                new { rule = lateAutumn, month = 12, day = 20, inside = false },
                new { rule = lateAutumn, month = 11, day = 14, inside = false },
                new { rule = winter, month = 1, day = 5, inside = true },
                new { rule = winter, month = 12, day = 25, inside = true },
                new { rule = winter, month = 12, day = 19, inside = false },
                new { rule = winter, month = 1, day = 11, inside = false },
                new { rule = winter, month = 6, day = 15, inside = false },
            };
            foreach (var c in cases)
                Check.AreEqual(c.inside, c.rule.Contains(c.month, c.day),
                               c.day + "/" + c.month + " in " + c.rule.start.first + "/" + c.rule.start.second + "-" + c.rule.end.first + "/" + c.rule.end.second);

            var snow = new WeatherEntry { name = "Snow", weight = 0f, dateRules = new[] { Rule(1, 12, 29, 2, 2f), Rule(1, 12, 31, 12, 5f) } };
            Check.Near(2f, snow.WeightFor(12, 24), 0f, "the first rule that holds gives the weight");
            Check.Near(2f, snow.WeightFor(2, 3), 0f, "a rule over the year's end");
            Check.Near(0f, snow.WeightFor(7, 1), 0f, "no rule holds: the entry's own weight");
            yield break;
        }

        [GameTest]
        static IEnumerator WeatherIsChosenByWeightAndNeverAtZero(GameTestContext context)
        {
            Func<float[], WeatherEntry[]> entries = weights =>
            {
                var made = new WeatherEntry[weights.Length];
                for (int i = 0; i < weights.Length; ++i)
                    made[i] = new WeatherEntry { name = "W" + i, weight = weights[i] };
                return made;
            };
            WeatherEntry[] second = entries(new float[] { 0, 2, 0 });
            foreach (float draw in new[] { 0f, 1f, 2f })
                Check.AreEqual("W1", TimeOfDay.ChooseWeather(second, 6, 1, total => draw * total / 2f).name, "draw " + draw + " of (0, 2, 0)");
            Check.IsTrue(TimeOfDay.ChooseWeather(entries(new float[] { 0, 0, -1 }), 6, 1, total => total) == null, "all at zero: none");
            WeatherEntry[] three = entries(new float[] { 1, 0, 3 });
            // (draw) -> entry: the running totals are 1, 1, 4
            var draws = new[] { new { r = 0f, name = "W0" }, new { r = 1f, name = "W0" }, new { r = 1.01f, name = "W2" }, new { r = 4f, name = "W2" } };
            foreach (var d in draws)
                Check.AreEqual(d.name, TimeOfDay.ChooseWeather(three, 6, 1, total => d.r).name, "draw " + d.r + " of (1, 0, 3)");
            yield break;
        }

        static GameObject Look<T>(GameTestContext context, string name, Color color, bool lights) where T : Component
        {
            GameObject look = context.Make(name);
            look.SetActive(false);
            if (typeof(T) == typeof(TimeBandLook))
            {
                var band = look.AddComponent<TimeBandLook>();
                band.meshSource = look.AddComponent<MeshFilter>();
                band.meshSource.sharedMesh = context.Keep(new Mesh());
                band.color = color;
                band.wantsLights = lights;
            }
            else
            {
                var weather = look.AddComponent<WeatherLook>();
                weather.color = color;
                weather.wantsLights = lights;
            }
            return look;
        }

        [GameTest]
        static IEnumerator LooksTintTheMaterialsUntilReleasedAndTheWeatherStaysForThirtySeconds(GameTestContext context)
        {
            var band = new Color(0.5f, 0.6f, 0.8f, 1f);
            var rain = new Color(0.5f, 0.5f, 0.5f, 1f);
            var sun = new Color(1f, 0.9f, 0.8f, 1f);
            GameObject dayLook = Look<TimeBandLook>(context, "Test Look Day", band, false);
            GameObject rainLook = Look<WeatherLook>(context, "Test Look Rain", rain, true);
            GameObject sunLook = Look<WeatherLook>(context, "Test Look Sun", sun, false);
            GameObject holder = context.Make("Test Time Of Day");
            var time = holder.AddComponent<TimeOfDay>();
            time.resourcePrefix = "Test Look ";
            time.timeBands = new[] { new TimeBand { name = "Night", startHour = 0 }, new TimeBand { name = "Day", startHour = 6 } };
            time.weathers = new[] { new WeatherEntry { name = "Rain", weight = 1 }, new WeatherEntry { name = "Sun", weight = 0 } };
            time.lookTemplates = new[] { new LookTemplate { look = dayLook }, new LookTemplate { look = rainLook }, new LookTemplate { look = sunLook } };
            var materials = new MaterialsModule();
            var original = DeviceQualitySettings.Instance.hairMaterialDefault;
            materials.materialA = context.Keep(new Material(original));
            materials.materialB = context.Keep(new Material(original));
            materials.meshFilter = context.Make("Test Window").AddComponent<MeshFilter>();
            var colourA = new Color(0.1f, 0.2f, 0.3f, 1f);
            var colourB = new Color(0.9f, 0.8f, 0.7f, 1f);
            materials.materialA.color = colourA;
            materials.materialB.color = colourB;
            Func<DateTime> clock = GameClock.now;
            try
            {
                GameClock.now = () => new DateTime(2026, 7, 1, 9, 0, 0);
                time.Release();
                TimeOfDay.ForceNewWeather();
                time.Begin(holder.transform, materials);
                Check.AreEqual(9, TimeOfDay.hour, "the hour of the game's clock");
                Check.IsTrue(time.bandInstance != null && time.bandInstance.transform.parent == holder.transform, "the day look under the parent");
                Check.IsTrue(materials.meshFilter.sharedMesh == dayLook.GetComponent<MeshFilter>().sharedMesh, "the window shows the band's mesh");
                Color a = materials.materialA.color;
                Check.IsTrue(Mathf.Abs(a.r - 0.25f) < 1e-4f && Mathf.Abs(a.b - 0.4f) < 1e-4f, "the band's colour tinted by the rain: " + a);
                Check.IsTrue(materials.materialB.color == rain, "the second material takes the rain's colour");
                Check.IsTrue(TimeOfDay.lightsOn, "the rain wants lights");
                Check.AreEqual("Rain", TimeOfDay.currentWeather.name, "rain chosen");

                time.Release();
                Check.IsTrue(materials.materialA.color == colourA && materials.materialB.color == colourB, "released: the colours from before");
                Check.AreEqual(-1, TimeOfDay.hour, "released: the hour is read again");
                yield return null;
                Check.IsTrue(time.bandInstance == null, "the looks are gone");

                // The weights turn; a start 10 s after the choice keeps it, 40 s after or after a pause chooses anew.
                time.weathers[0].weight = 0f;
                time.weathers[1].weight = 1f;
                var starts = new[] { new { since = 10f, pause = false, name = "Rain" }, new { since = 40f, pause = false, name = "Sun" },
                                     new { since = 10f, pause = true, name = "Sun" } };
                foreach (var s in starts)
                {
                    TimeOfDay.currentWeather = time.weathers[0];
                    TimeOfDay.lastWeatherTime = Time.realtimeSinceStartup - s.since;
                    if (s.pause)
                        TimeOfDay.ForceNewWeather();
                    time.Begin(holder.transform, materials);
                    Check.AreEqual(s.name, TimeOfDay.currentWeather.name, s.since + " s later" + (s.pause ? " after a pause" : ""));
                    time.Release();
                }

                // A missing band look is skipped; the weather still tints.
                time.timeBands[1].name = "Missing";
                TimeOfDay.ForceNewWeather();
                time.Begin(holder.transform, materials);
                Check.IsTrue(time.bandInstance == null, "no band look");
                Color tinted = materials.materialA.color;
                Check.IsTrue(Mathf.Abs(tinted.r - colourA.r * sun.r) < 1e-4f && Mathf.Abs(tinted.b - colourA.b * sun.b) < 1e-4f,
                             "the weather tints the untouched colour: " + tinted);
                Check.IsTrue(!TimeOfDay.lightsOn, "the sun wants no lights");
                time.Release();
            }
            finally
            {
                GameClock.now = clock;
                TimeOfDay.ForceNewWeather();
            }
        }
    }
}
