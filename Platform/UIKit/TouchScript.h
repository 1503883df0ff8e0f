#pragma once
// A touch script: timed touch samples (and typed text) that the drivers
// deliver on the frame clock, so a play session replays without a screen.
//
// Text, one entry a line; blank lines and text after '#' are ignored:
//   <time> <finger> <phase> <x> <y>
//   <time> text <text to the end of the line>
// time: seconds on the frame clock (60 ticks a second, counted from the first
// frame; with the player's capture frame rate, game seconds: frames / rate),
// never decreasing. finger: 0-127, the script's own number of a
// finger; it is a new touch each time it begins. phase: began, moved,
// stationary, ended or cancelled (a finger must be down for all but began, and
// up for began). x, y: points in the main view, origin top left. A text entry
// goes to the typed-text handler (the on-screen keyboard).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/UIKit/UIView.h"

class UIApplication;

struct TouchScriptEntry
{
    enum Kind
    {
        kTouch,
        kText,
    };
    Kind kind;
    double time;
    int finger;
    int phase;
    float x, y;
    std::string text;
    int line; // 1-based, for messages
};

// Receives the text of "text" entries, UTF-8; installed by the on-screen
// keyboard. The default logs the text as ignored.
typedef void (*TouchScriptTypedTextHandler)(const char* utf8Text);
void SetTouchScriptTypedTextHandler(TouchScriptTypedTextHandler handler); // null: the default

// A larger script file is refused unread (a hand-written or recorded script
// is far smaller).
const size_t kTouchScriptMaxBytes = 16 * 1024 * 1024;

class TouchScript
{
public:
    // False with "<path>:<line>: <reason>" in error for the first bad line
    // (or "<path>: <reason>" for a file that cannot be read, a directory,
    // anything else that is no regular file, such as a pipe, or a file over
    // kTouchScriptMaxBytes); nothing is kept then.
    bool Load(const char* path, std::string& error);
    bool Parse(const std::string& text, const char* name, std::string& error);

    const std::vector<TouchScriptEntry>& Entries() const { return m_Entries; }
    bool Finished() const { return m_Next >= m_Entries.size(); }

    // Delivers every entry due at `now` (seconds on the frame clock) to the
    // key window, one touch event per entry; answers how many were delivered.
    int DeliverDue(UIApplication& application, double now);

private:
    // A finger down: its touch stays with the view it began in.
    struct Finger
    {
        uint64_t identity;
        UIViewHandle view;
        float offsetX, offsetY; // window points minus view points
        float x, y;             // last window position
    };
    std::vector<TouchScriptEntry> m_Entries;
    size_t m_Next = 0;
    std::map<int, Finger> m_Down;
};
