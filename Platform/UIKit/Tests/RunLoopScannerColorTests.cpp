// The run loop's posts from other threads and its one-shot timers, the text
// scanner's Foundation rules, colours' component forms, JSON into platform
// objects, property-list files and images without a decoder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSJSONSerialization.h"
#include "Platform/UIKit/NSLocale.h"
#include "Platform/UIKit/NSScanner.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIImage.h"

namespace
{
TEST(RunLoop, WorkPostedFromOtherThreadsRunsOnTheNextTurnInOrderOfPosting)
{
    // The application is one shared object, so each test that uses it starts with Reset; work,
    // timers or schemes left by another test would change the counts below.
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    std::vector<int> ran;
    // Each posted closure holds ran by reference and i by value, since it runs after the loop has
    // moved on and this thread has ended.
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            application.PostToMainThread([&ran, i] { ran.push_back(i); });
    });
    // Joining first makes the count of three exact and leaves ran to this thread alone; without it
    // the checks below would race with the posts.
    poster.join();
    EXPECT_TRUE(ran.empty()) << "nothing runs on the posting thread";
    EXPECT_EQ(application.QueuedWorkCount(), 3u);
    EXPECT_EQ(application.RunQueuedWork(), 3);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    // Work leaves the queue when it runs, so a second turn finds nothing and returns 0.
    EXPECT_EQ(application.RunQueuedWork(), 0);
}

TEST(RunLoop, TimersFireOnceInDueOrderWhenTheClockReachesThem)
{
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    std::vector<std::string> fired;
    application.ScheduleTimer(5, [&] { fired.push_back("five"); });
    application.ScheduleTimer(1, [&] { fired.push_back("one"); });
    // Due at 2, inside the advance from 0.5 to 3.0 below, so its absence from fired can only come
    // from the cancel.
    const uint64_t cancelled = application.ScheduleTimer(2, [&] { fired.push_back("cancelled"); });
    // A timer a firing timer makes waits for a later advance, even when due at once.
    application.ScheduleTimer(3, [&] {
        fired.push_back("three");
        application.ScheduleTimer(0, [&] { fired.push_back("made by three"); });
    });
    application.CancelTimer(cancelled);
    application.AdvanceClock(0.5);
    EXPECT_TRUE(fired.empty());
    // The clock goes from 0.5 to 3.0, so the timers due at 1 and at exactly 3 fire. Both steps are
    // exact in binary, so the sum meets 3 with no rounding error.
    application.AdvanceClock(2.5);
    EXPECT_EQ(fired, (std::vector<std::string>{"one", "three"}));
    EXPECT_DOUBLE_EQ(application.ClockSeconds(), 3.0);
    // The clock reaches 5. The timer made at 3 with no delay comes before "five", though "five"
    // was scheduled first: the order follows due time, not the order of the calls.
    application.AdvanceClock(2);
    EXPECT_EQ(fired, (std::vector<std::string>{"one", "three", "made by three", "five"}));
    EXPECT_EQ(application.PendingTimerCount(), 0u);
    application.Reset();
    EXPECT_DOUBLE_EQ(application.ClockSeconds(), 0.0);
}

TEST(NSScanner, SkipsWhitespaceBeforeEachTokenAndRestoresTheLocationOnFailure)
{
    NSScanner scanner("  rgb ( 12.5e1 ,-3");
    // The three letters match, then a space stands where the "a" should be. The location goes back
    // to 0, before the skipped spaces, and not to 2 where the token starts.
    EXPECT_FALSE(scanner.ScanString("rgba"));
    EXPECT_EQ(scanner.ScanLocation(), 0u);
    EXPECT_TRUE(scanner.ScanString("RGB")) << "literals ignore letter case by default";
    // Two skipped spaces and three letters make 5; the space after the token is left for the next
    // scan to skip.
    EXPECT_EQ(scanner.ScanLocation(), 5u);
    EXPECT_TRUE(scanner.ScanString("("));
    float value = 0;
    EXPECT_TRUE(scanner.ScanFloat(&value));
    EXPECT_FLOAT_EQ(value, 125.0f);
    // The failed scan leaves the comma in place, which lets the next call take it as a literal.
    EXPECT_FALSE(scanner.ScanFloat(&value)) << "a comma is no number";
    EXPECT_TRUE(scanner.ScanString(","));
    EXPECT_TRUE(scanner.ScanFloat(&value));
    EXPECT_FLOAT_EQ(value, -3.0f);
    EXPECT_TRUE(scanner.IsAtEnd());

    NSScanner exact("Abc");
    exact.SetCaseSensitive(true);
    EXPECT_FALSE(exact.ScanString("abc"));
    EXPECT_TRUE(exact.ScanString("Ab"));
    // With an empty set nothing is skipped any more. "Ab" is already taken, so the run below can
    // only be "c"; the order of letters in the set does not matter.
    exact.SetCharactersToBeSkipped(NSCharacterSet());
    std::string run;
    EXPECT_TRUE(exact.ScanCharactersFromSet(NSCharacterSet::CharacterSetWithCharactersInString("cba"), &run));
    EXPECT_EQ(run, "c");

    // None of these has a digit where a number needs one: "+.e5" has a sign, a point and an
    // exponent but no digits before the exponent, and "x1" has its digit too late.
    for (const char* notANumber : {"", "-", ".", "+.e5", "x1"})
    {
        SCOPED_TRACE(notANumber);
        NSScanner bad(notANumber);
        EXPECT_FALSE(bad.ScanFloat(nullptr));
        EXPECT_EQ(bad.ScanLocation(), 0u);
    }
    // The scan stops after the 7, leaving a space and a newline. A null target is allowed: the
    // number is still checked and passed over.
    NSScanner trailingSpace("7 \n");
    EXPECT_TRUE(trailingSpace.ScanFloat(nullptr));
    EXPECT_TRUE(trailingSpace.IsAtEnd()) << "skipped characters count as the end";
}

TEST(UIColor, HueColoursBecomeRedGreenBlueAndGreysKeepTheirOwnForm)
{
    struct Case
    {
        double hue, saturation, brightness, red, green, blue;
    };
    // Hue is a fraction of a full turn, so 1/3 is green and 2/3 blue. The lowest channel is
    // brightness * (1 - saturation): hue 0.5 at saturation 0.5 and brightness 1 gives red 0.5 with
    // green and blue at 1.
    const Case cases[] = {{0, 1, 1, 1, 0, 0}, {1.0 / 3, 1, 1, 0, 1, 0}, {2.0 / 3, 1, 0.5, 0, 0, 0.5},
                          {1.0 / 6, 1, 1, 1, 1, 0}, {0.5, 0.5, 1, 0.5, 1, 1}, {0.25, 0, 0.25, 0.25, 0.25, 0.25}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hue);
        const UIColorRef color = UIColor::ColorWithHue(c.hue, c.saturation, c.brightness, 0.75);
        double r, g, b, a;
        ASSERT_TRUE(color->GetRed(r, g, b, a));
        EXPECT_NEAR(r, c.red, 1e-9);
        EXPECT_NEAR(g, c.green, 1e-9);
        EXPECT_NEAR(b, c.blue, 1e-9);
        EXPECT_DOUBLE_EQ(a, 0.75);
        double h, s, v;
        ASSERT_TRUE(color->GetHue(h, s, v, a));
        // With saturation 0 the three channels are equal and carry no hue, so the 0.25 put in by
        // the last case cannot be got back.
        if (c.saturation > 0)
        {
            EXPECT_NEAR(h, c.hue, 1e-9);
        }
        EXPECT_NEAR(v, c.brightness, 1e-9);
    }
    // A grey is not converted on request: GetRed returns false and only GetWhite answers. The
    // pattern colour below has neither form.
    const UIColorRef grey = UIColor::ColorWithWhite(0.5, 0.25);
    double r, g, b, a, white;
    EXPECT_FALSE(grey->GetRed(r, g, b, a));
    ASSERT_TRUE(grey->GetWhite(white, a));
    EXPECT_DOUBLE_EQ(white, 0.5);
    const UIColorRef pattern = UIColor::PatternColor();
    EXPECT_FALSE(pattern->GetRed(r, g, b, a));
    EXPECT_FALSE(pattern->GetWhite(white, a));
}

TEST(NSJSONSerialization, ParsesValuesIntoPlatformObjectsAndWritesThemBackCompactly)
{
    // The spaces around the outer braces are part of the test: the reader accepts them and the
    // writer drops them.
    const std::string text = R"( {"name":"Kavo","n":[1,-2,2.5,true,null],"nested":{"k":"v"}} )";
    const PlatformObjectRef object = NSJSONSerialization::JSONObjectWithData(text.data(), text.size(), false);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->kind, PlatformObjectKind::Dictionary);
    const PlatformObjectRef numbers = object->ObjectForKey("n");
    ASSERT_TRUE(numbers);
    ASSERT_EQ(numbers->elements.size(), 5u);
    // A number's text holds a letter for its type: "q" for -2, "d" for 2.5 and "c" for true, so a
    // boolean stays distinct from an integer.
    EXPECT_EQ(numbers->elements[1]->text, "q");
    EXPECT_EQ(numbers->elements[1]->integer, -2);
    EXPECT_EQ(numbers->elements[2]->text, "d");
    EXPECT_EQ(numbers->elements[3]->text, "c");
    EXPECT_EQ(numbers->elements[4]->kind, PlatformObjectKind::Null);
    std::string written;
    ASSERT_TRUE(NSJSONSerialization::DataWithJSONObject(*object, written));
    // Keys come back in the order they were read, and true is written as true, not as 1.
    EXPECT_EQ(written, R"({"name":"Kavo","n":[1,-2,2.5,true,null],"nested":{"k":"v"}})");

    // "3" and "\"x\"" are well-formed JSON values, but with false as the last argument the
    // outermost value must be an array or a dictionary.
    for (const char* refused : {"", "3", "\"x\"", "[1] [2]", "[1,]", "{\"a\":}", "nul"})
    {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(refused, std::strlen(refused), false));
    }
    // The bound on nesting: the deepest accepted text, and one level more.
    const std::string deepest = std::string(NSJSONSerialization::kMaxDepth, '[') + std::string(NSJSONSerialization::kMaxDepth, ']');
    EXPECT_TRUE(NSJSONSerialization::JSONObjectWithData(deepest.data(), deepest.size(), false));
    const std::string deeper = "[" + deepest + "]";
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(deeper.data(), deeper.size(), false));
    // Infinity has no JSON form. written still holds the text from the earlier success, so finding
    // it empty shows that a failed write clears its output.
    EXPECT_FALSE(NSJSONSerialization::DataWithJSONObject(*PlatformArray({PlatformDouble(1.0 / 0.0)}), written));
    EXPECT_TRUE(written.empty());
}

TEST(NSBundle, PropertyListFilesReadAsPlatformObjectsAndMissingFoldersGiveNoBundle)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("PlistRead." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        // The stream lives in its own block so that it is flushed and closed before the file is
        // read back.
        std::ofstream out(folder / "Config.plist");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>Token</key><string>abc</string><key>Debug</key><true/><key>Count</key><integer>3</integer>"
               "<key>List</key><array><real>0.5</real></array></dict></plist>\n";
    }
    const PlatformObjectRef plist = PropertyListWithContentsOfFile((folder / "Config.plist").string());
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist->ObjectForKey("Token")->text, "abc");
    EXPECT_TRUE(PlatformNumberBool(*plist->ObjectForKey("Debug")));
    EXPECT_EQ(PlatformNumberInteger(*plist->ObjectForKey("Count")), 3);
    // at() throws on an empty list, where plain indexing would read past its end.
    EXPECT_DOUBLE_EQ(PlatformNumberDouble(*plist->ObjectForKey("List")->elements.at(0)), 0.5);
    EXPECT_FALSE(PropertyListWithContentsOfFile((folder / "Missing.plist").string()));

    EXPECT_TRUE(NSBundle::BundleWithPath(folder.string()));
    EXPECT_FALSE(NSBundle::BundleWithPath((folder / "Missing.bundle").string()));
    EXPECT_FALSE(NSBundle::BundleWithPath((folder / "Config.plist").string())) << "a file is no bundle";
    std::filesystem::remove_all(folder);
}

TEST(UIImage, WithoutADecoderNoPictureLoads)
{
    // The decoder is shared by the whole process, so it is kept here and put back at the end. The
    // checks between are EXPECT, not ASSERT, so a failing one still reaches the restore.
    const UIImageDecoder previous = GetUIImageDecoder();
    SetUIImageDecoder(nullptr);
    const uint8_t bytes[] = {0x89, 'P', 'N', 'G'};
    EXPECT_FALSE(UIImage::ImageWithData(bytes, sizeof(bytes)));
    // A decoder that claims a size its pixels do not fill is refused too.
    SetUIImageDecoder([](const uint8_t*, size_t, int, UIImageDecoded& out) {
        // A 4 by 4 picture at four bytes a pixel needs 64 bytes, and only 4 are given. The decoder
        // still returns true, so the refusal has to come from the size check on its result.
        out.width = 4;
        out.height = 4;
        out.rgba.assign(4, 0);
        return true;
    });
    EXPECT_FALSE(UIImage::ImageWithData(bytes, sizeof(bytes)));
    SetUIImageDecoder(previous);
}
}

namespace
{
// Sets an environment variable for the scope, then puts the old value back.
class ScopedEnvironment
{
public:
    // A null value removes the variable for the scope, which is not the same as setting it to an
    // empty string.
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        // The old value is copied into m_Old before the variable changes, because setenv or
        // unsetenv may make the pointer from getenv invalid.
        const char* old = std::getenv(name);
        m_Had = old != nullptr;
        if (m_Had)
            m_Old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // m_Had tells a variable that was set but empty from one that was not set; m_Old is empty
        // in both cases.
        if (m_Had)
            setenv(m_Name, m_Old.c_str(), 1);
        else
            unsetenv(m_Name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_Name;
    std::string m_Old;
    bool m_Had = false;
};

TEST(NSLocale, TheEnvironmentsLocaleGivesLanguageCountryAndPreferredLanguages)
{
    struct Case
    {
        const char* all;
        const char* lang;
        const char* language;
        const char* languageCode;
        const char* countryCode;
        const char* preferred;
    };
    // LC_ALL wins over LANG, and what follows "." or "@" is dropped: "fr_CA@euro" gives fr and CA.
    // "C" or nothing at all falls back to en and US. In the last row LANG gives the language, with
    // no country, while LANGUAGE gives the preferred list.
    const Case cases[] = {
        {nullptr, "de_AT.UTF-8", nullptr, "de", "AT", "de-AT"},
        {"fr_CA@euro", "de_AT.UTF-8", nullptr, "fr", "CA", "fr-CA"},
        {nullptr, "C", nullptr, "en", "US", "en-US"},
        {nullptr, nullptr, nullptr, "en", "US", "en-US"},
        {nullptr, "ja", "ja_JP:en", "ja", "", "ja-JP,en"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preferred);
        // LC_MESSAGES is removed in every case so that the host's own setting cannot decide the
        // result. The old values return at the end of each pass, before the next case sets its
        // own.
        ScopedEnvironment all("LC_ALL", c.all), messages("LC_MESSAGES", nullptr), lang("LANG", c.lang),
            language("LANGUAGE", c.language);
        EXPECT_EQ(NSLocale::LanguageCode(), c.languageCode);
        EXPECT_EQ(NSLocale::CountryCode(), c.countryCode);
        std::string joined;
        for (const std::string& tag : NSLocale::PreferredLanguages())
            joined += (joined.empty() ? "" : ",") + tag;
        EXPECT_EQ(joined, c.preferred);
    }
    {
        ScopedEnvironment zone("TZ", "Asia/Tokyo");
        // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
        tzset();
        EXPECT_EQ(NSTimeZoneLocalAbbreviation(), "JST");
    }
    // This has to follow the block: only then is the old TZ back, and without this call the
    // library would stay on Tokyo time for later tests.
    tzset();
}

TEST(UIApplication, OnlyInstalledSchemesOpenAndOutsideOpensAreRecorded)
{
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    // Schemes compare without regard to letter case on either side: "Mail" here matches "mail:",
    // and "KAVOSALON" matches the first entry.
    application.SetOpenableURLSchemes({"kavosalon", "Mail"});
    EXPECT_TRUE(application.CanOpenURL("kavosalon://"));
    EXPECT_TRUE(application.CanOpenURL("KAVOSALON://open?x=1"));
    EXPECT_TRUE(application.CanOpenURL("mail:someone"));
    // The whole scheme must match, not just a shared start; a name with no colon, as in the next
    // check, has no scheme at all.
    EXPECT_FALSE(application.CanOpenURL("kavozoo://"));
    EXPECT_FALSE(application.CanOpenURL("kavosalon"));
    EXPECT_FALSE(application.CanOpenURL(""));
    // An https address opens though it is not in the list set above. The refused open after it
    // leaves no entry in OpenedURLs.
    EXPECT_TRUE(application.OpenURL("https://example.org"));
    EXPECT_FALSE(application.OpenURL("no scheme"));
    EXPECT_EQ(application.OpenedURLs(), std::vector<std::string>{"https://example.org"});
    application.Reset();
    EXPECT_FALSE(application.CanOpenURL("kavosalon://"));
    EXPECT_TRUE(application.OpenedURLs().empty());
}
}
