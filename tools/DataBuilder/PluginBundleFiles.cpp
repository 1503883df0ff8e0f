/*
 * Writes the resource files that accompany the sample's data: drawn PNG pictures, a string table,
 * a script and a page, copied fonts and grey movies. A picture is given as a function from pixel
 * position to colour, which WritePicture samples, encodes and hands to WriteBytes, the routine the
 * text files end in as well. Each public function creates its own folder before writing, and they
 * share no state. Failure travels as false plus a message in error; the first one stops the
 * remaining work and leaves files already written in place.
 */
#include "tools/DataBuilder/PluginBundleFiles.h"

#include "Platform/AVFoundation/MovieWriter.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
struct Rgba
{
    uint8_t r, g, b, a;
};

const Rgba kClear = {0, 0, 0, 0};
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kTeal = {38, 150, 170, 255};
const Rgba kCream = {246, 242, 228, 255};
const Rgba kOrange = {245, 140, 40, 255};
const Rgba kSlate = {58, 73, 80, 255};

// An open, write or close that fails leaves the stream in a failed state, so the single test at
// the end covers all three. An existing file is truncated first.
bool WriteBytes(const std::filesystem::path& path, const void* bytes, size_t size, core_string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    // The close comes before the test because it flushes buffered bytes, and a full disk may show
    // up only then.
    out.close();
    if (!out)
    {
        error = FormatString("cannot write %s", path.string().c_str());
        return false;
    }
    return true;
}

// Calls paint once per pixel, row by row, and encodes the result in memory, so a failed encoding
// leaves the file at path untouched.
bool WritePicture(const std::filesystem::path& path, int width, int height, const std::function<Rgba(int, int)>& paint,
                  core_string& error)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Rgba c = paint(x, y);
            // Rows are packed without padding, four bytes a pixel: in a picture 24 wide, pixel (3,
            // 8) starts at (8 * 24 + 3) * 4 = 780. The row length passed to the image below, width
            // * 4, must agree with this.
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    const ImageReference image(width, height, width * 4, kTexFormatRGBA32, pixels.data());
    dynamic_array<uint8_t> png;
    if (!EncodeImagePNG(image, png))
    {
        error = FormatString("cannot encode %s", path.string().c_str());
        return false;
    }
    return WriteBytes(path, png.data(), png.size(), error);
}

// Distance of the pixel centre (x, y) from (cx, cy).
float Distance(int x, int y, float cx, float cy)
{
    return std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
}

// The && chain ends at the first picture that fails, so error describes that one and is not
// overwritten by a later one.
bool WritePictures(const std::filesystem::path& bundle, core_string& error)
{
    // The inner lambda copies colour, because the outer parameter no longer exists when
    // WritePicture calls it.
    const auto solid = [](Rgba colour) { return [colour](int, int) { return colour; }; };
    // The close mark: a white disc with a slate cross.
    const auto close = [](int x, int y) {
        // The radius of 11.5 round the centre of the 24 x 24 picture leaves half a pixel of
        // margin; the corner pixel (0, 0) is about 16.3 away and stays clear.
        if (Distance(x, y, 12, 12) > 11.5f)
            return kClear;
        // x + y is 23 along the falling diagonal of a 24-pixel square, so the two tests give both
        // strokes, each three pixels wide in a row. Limiting x to 6..17 keeps their ends inside
        // the disc.
        const bool cross = x >= 6 && x < 18 && (std::abs(x - y) <= 1 || std::abs(x + y - 23) <= 1);
        return cross ? kSlate : kWhite;
    };
    // A white arrow pointing right: a shaft and a head.
    const auto arrow = [](int x, int y) {
        const bool shaft = x >= 3 && x < 14 && y >= 8 && y < 12;
        // The head narrows by one row on each side per column: at x = 12 it covers y 2 to 18, at x
        // = 20 only y = 10. It overlaps the shaft in columns 12 and 13, so no gap can open between
        // them.
        const bool head = x >= 12 && x < 21 && std::abs(y - 10) <= 20 - x;
        return shaft || head ? kWhite : kClear;
    };
    // A pill with a light band along its middle.
    const auto parents = [](int x, int y) {
        // The nearest point on the pill's axis, which runs from x = 15 to x = 75. Between those
        // ends it is the pixel's own centre, so only the vertical distance counts, at most 14.5,
        // and the middle is filled; beyond them the test draws half circles of radius 15.
        const float cx = x < 15 ? 15.0f : x >= 75 ? 75.0f : float(x) + 0.5f;
        if (Distance(x, y, cx, 15) > 15.0f)
            return kClear;
        return y >= 13 && y < 17 && x >= 12 && x < 78 ? kCream : kOrange;
    };
    return WritePicture(bundle / "header_tile.png", 8, 44, solid(kTeal), error) &&
           WritePicture(bundle / "main_tile.png", 8, 8, solid(kCream), error) &&
           WritePicture(bundle / "footer_tile.png", 8, 12, solid(kTeal), error) &&
           WritePicture(bundle / "close_button_parental.png", 24, 24, close, error) &&
           WritePicture(bundle / "arrow.png", 24, 20, arrow, error) &&
           WritePicture(bundle / "for_parents_button.png", 90, 30, parents, error);
}

// Every text the gate looks up, in English (the keys are the English texts).
bool WriteStringTable(const std::filesystem::path& bundle, core_string& error)
{
    // The doubled backslash puts the two characters \n into the file, where the strings format
    // reads them as a line break. A key must therefore be escaped here as the file needs it,
    // quotes included.
    const char* const keys[] = {
        "Hi there!",
        "Please enter your\\nyear of birth to continue.",
        "year of birth",
        "Year",
        "YYYY",
        "This information is not stored and is only used for age verification.",
    };
    std::string table;
    // Each line maps a text to itself, for example "Year" = "Year"; with the closing semicolon the
    // format requires.
    for (const char* key : keys)
        table += std::string("\"") + key + "\" = \"" + key + "\";\n";
    const std::filesystem::path path = bundle / "en.lproj" / "ParentalLock.strings";
    std::error_code failure;
    // The result is not examined here: if the folder is absent, the write below fails and reports
    // the path.
    std::filesystem::create_directories(path.parent_path(), failure);
    return WriteBytes(path, table.data(), table.size(), error);
}

// Copies the bytes unchanged under the new name. Overwriting lets a repeated build replace the
// earlier copy instead of failing on it.
bool CopyFont(const std::filesystem::path& from, const std::filesystem::path& to, core_string& error)
{
    std::error_code failure;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, failure);
    if (failure)
    {
        error = FormatString("cannot copy %s to %s: %s", from.string().c_str(), to.string().c_str(), failure.message().c_str());
        return false;
    }
    return true;
}
}

bool WriteSamplePromoPicture(const char* dataFolder, core_string& error)
{
    const std::filesystem::path raw = std::filesystem::path(dataFolder) / "Raw";
    std::error_code failure;
    std::filesystem::create_directories(raw, failure);
    // A teal banner, lighter to the right, with a cream stripe.
    const auto banner = [](int x, int y) {
        if (y >= 20 && y < 28 && x >= 10 && x < 86)
            return kCream;
        // The lift is at most 95 * 60 / 96 = 59 in whole numbers, so the largest channel reaches
        // 170 + 59 = 229 and none wraps past 255.
        const uint8_t lift = uint8_t(x * 60 / 96);
        return Rgba{uint8_t(kTeal.r + lift), uint8_t(kTeal.g + lift), uint8_t(kTeal.b + lift), 255};
    };
    return WritePicture(raw / "SamplePromo.png", 96, 48, banner, error);
}

namespace
{
// The page side of the web view's script bridge: calls queue up and a load of
// the bridge's own scheme tells the app to fetch them; responses come back
// to the callback each call left.
const char kBridgePageScript[] = R"JS(;(function() {
  if (window.VelmoBridge) { return; }
  var queue = [];
  var callbacks = {};
  var nextId = 1;
  var frame = document.createElement('iframe');
  frame.style.display = 'none';
  document.documentElement.appendChild(frame);
  function callHandler(handlerName, data, onResponse) {
    var message = { handlerName: handlerName, data: data };
    if (onResponse) {
      message.callbackId = 'cb_' + (nextId++);
      callbacks[message.callbackId] = onResponse;
    }
    queue.push(message);
    frame.src = 'velmobridge://queue';
  }
  window.VelmoBridge = {
    callHandler: callHandler,
    send: function(data, onResponse) { callHandler(undefined, data, onResponse); },
    _fetchQueue: function() { var text = JSON.stringify(queue); queue = []; return text; },
    _handleMessageFromNative: function(message) {
      var onResponse = callbacks[message.responseId];
      if (onResponse) { onResponse(message.responseData); }
    }
  };
  document.dispatchEvent(new Event('VelmoBridgeReady'));
})();
)JS";

// The sample's parents' area: asks for its stored preferences, keeps the
// screen open on resign-active and closes through the bridge.
const char kParentsAreaPage[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>For parents</title>
<style>#container-wrap { background-color: rgb(38, 150, 170); color: rgb(246, 242, 228); font-family: sans-serif; }</style>
</head>
<body>
<div id="container-wrap">
<h1>For parents</h1>
<p>Styling the hair of the salon's customers is all the game is about: no purchases, no chats.</p>
<button id="close">Back to the salon</button>
</div>
<script>
document.addEventListener('VelmoBridgeReady', function() {
  VelmoBridge.callHandler('homeButtonIsAvailable', null, function() {});
  VelmoBridge.callHandler('getPreferences', null, function(preferences) {});
  document.getElementById('close').onclick = function() {
    VelmoBridge.callHandler('handleAction', { action: 'closeAction',
      analytics: { event_name: 'Parents Area - Close' }, save_to_preferences: { visited: true } }, function() {});
  };
});
</script>
</body>
</html>
)HTML";
}

bool WriteParentsAreaPage(const char* dataFolder, core_string& error)
{
    const std::filesystem::path raw = std::filesystem::path(dataFolder) / "Raw";
    std::error_code failure;
    std::filesystem::create_directories(raw, failure);
    // The array's size counts the terminating zero, which the subtraction keeps out of the file.
    return WriteBytes(raw / "parents.html", kParentsAreaPage, sizeof(kParentsAreaPage) - 1, error);
}

bool WriteIntroMovies(const char* dataFolder, core_string& error)
{
    const std::filesystem::path raw = std::filesystem::path(dataFolder) / "Raw";
    std::error_code failure;
    std::filesystem::create_directories(raw, failure);
    // The loader's four names (its SceneLoader.kIntroMovies), tallest screens
    // first, each at a size of its screen's shape.
    struct Movie
    {
        const char* name;
        int width, height;
    };
    static const Movie kMovies[] = {
        {"Intro Tall", 36, 64}, {"Intro Large", 48, 64}, {"Intro Medium", 40, 60}, {"Intro Small", 32, 48}};
    for (const Movie& movie : kMovies)
    {
        // The movie writer reports through a std::string, so its reason is converted to the
        // caller's string type on failure.
        std::string reason;
        if (!AVStandInWriteGreyMovie((raw / (std::string(movie.name) + ".mp4")).string(), movie.width, movie.height, 10, 10, reason))
        {
            error = reason.c_str();
            return false;
        }
    }
    return true;
}

bool WritePluginBundle(const char* dataFolder, const char* fontFolder, core_string& error)
{
    // The bundle is a sibling of the data folder: "out/Data" gives "out/KavoGrowTool.bundle". The
    // path must not end in a separator, since the parent of "out/Data/" is "out/Data" itself.
    const std::filesystem::path bundle = std::filesystem::path(dataFolder).parent_path() / "KavoGrowTool.bundle";
    std::error_code failure;
    // An existing folder makes this return false without setting failure, so the error code is
    // tested rather than the result.
    std::filesystem::create_directories(bundle, failure);
    if (failure)
    {
        error = FormatString("cannot create %s", bundle.string().c_str());
        return false;
    }
    const std::filesystem::path fonts = fontFolder;
    return WritePictures(bundle, error) && WriteStringTable(bundle, error) &&
           WriteBytes(bundle / "WebViewBridge.js", kBridgePageScript, sizeof(kBridgePageScript) - 1, error) &&
           CopyFont(fonts / "DejaVuSans-Bold.ttf", bundle / "VAGRoundedStd-Black.otf", error) &&
           CopyFont(fonts / "DejaVuSans.ttf", bundle / "VAGRoundedStd-Light.otf", error);
}
