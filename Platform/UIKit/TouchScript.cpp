/*
 * Plays a text of timed touches and typed words into the application. Parse checks the whole text
 * before it replaces the current script, so a faulty one changes nothing and yields an error with
 * its line number; Load does the same for a regular file. DeliverDue is then called again and
 * again with the current time and sends the entries that have come due, in order. Between calls it
 * remembers for each finger the view it went down on, so the later phases go to that view and not
 * to whatever lies under the finger.
 */
#include "Platform/UIKit/TouchScript.h"

#include "Platform/UIKit/UITextInput.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>

#include "Platform/UIKit/RegularFile.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIEvent.h"
#include "Platform/UIKit/UIView.h"

namespace
{
void IgnoreTypedText(const char* text)
{
    std::printf("Touch script: typed text \"%s\" ignored (no on-screen keyboard)\n", text);
    // Flushed so that the line appears at once even when the output goes to a pipe or a file,
    // where it would be buffered.
    std::fflush(stdout);
}

// Never null: it starts with the default, and the setter puts the default back when given null.
// DeliverDue relies on this and calls it unchecked.
TouchScriptTypedTextHandler s_TypedTextHandler = &IgnoreTypedText;

// Indexed by the touch phase's number, so the order has to match the enum from began to cancelled.
const char* const kPhaseNames[] = {"began", "moved", "stationary", "ended", "cancelled"};

// The whole token must be the number: a NUL inside it ends the C string early.
bool ParseDouble(const std::string& token, double& out)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // fail a good number. It also accepts "inf" and "nan", which the finite check turns away;
    // "1.5x" fails because the end stops at the x.
    errno = 0;
    out = std::strtod(token.c_str(), &end);
    return errno == 0 && end == token.c_str() + token.size() && std::isfinite(out);
}

// A coordinate must stay finite as the float it is kept in.
bool ParseCoordinate(const std::string& token, float& out)
{
    // Compared as a double before it is narrowed: 1e39 is a fine double but beyond the largest
    // float.
    double value = 0.0;
    if (!ParseDouble(token, value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return false;
    out = float(value);
    return true;
}

bool ParseInt(const std::string& token, long& out)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed, so "010" is ten and not eight. "3.5" is refused since reading stops at the
    // point.
    out = std::strtol(token.c_str(), &end, 10);
    return errno == 0 && end == token.c_str() + token.size();
}

// Matches the exact lower-case word and gives -1 for anything else.
int ParsePhase(const std::string& token)
{
    for (int phase = UITouchPhaseBegan; phase <= UITouchPhaseCancelled; ++phase)
    {
        if (token == kPhaseNames[phase])
            return phase;
    }
    return -1;
}

// The line without its comment and trailing white space (a text entry keeps
// its '#').
std::string StripComment(const std::string& line)
{
    std::string out = line;
    // getline splits at the line feed alone, so a file with CRLF endings leaves a carriage return
    // here. It would become part of the typed text.
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    // The second word decides: "0 0 began 5 5 # note" loses its note, while "0 text a#b" stays
    // whole.
    std::istringstream words(out);
    std::string time, kind;
    words >> time >> kind;
    if (kind != "text")
    {
        const size_t hash = out.find('#');
        if (hash != std::string::npos)
            out.erase(hash);
    }
    return out;
}
}

void SetTouchScriptTypedTextHandler(TouchScriptTypedTextHandler handler)
{
    s_TypedTextHandler = handler != nullptr ? handler : &IgnoreTypedText;
}

bool TouchScript::Load(const char* path, std::string& error)
{
    const std::string name = path != nullptr ? path : "";
    // Only a regular file: a pipe would keep the player waiting for a writer,
    // and a file over the limit is refused without being read whole.
    std::string text;
    // Only a file that was read leaves from inside the switch, with Parse's own result. The other
    // cases set the error and go on to the return below.
    switch (ReadRegularFile(name, kTouchScriptMaxBytes, text))
    {
        case RegularFileRead::Read: return Parse(text, path, error);
        case RegularFileRead::Directory: error = name + ": is a directory, not a touch script"; break;
        case RegularFileRead::NotRegular: error = name + ": is not a regular file, not a touch script"; break;
        case RegularFileRead::TooLarge:
            error = name + ": larger than " + std::to_string(kTouchScriptMaxBytes) + " bytes";
            break;
        case RegularFileRead::Missing:
        case RegularFileRead::Failed: error = name + ": cannot be read"; break;
    }
    return false;
}

bool TouchScript::Parse(const std::string& text, const char* name, std::string& error)
{
    std::vector<TouchScriptEntry> entries;
    // The fingers held down at this point of the text. It lets a began without an end, or a move
    // without a began, be refused here rather than during playback.
    std::set<int> down;
    double lastTime = 0.0;
    std::istringstream lines(text);
    std::string raw;
    int lineNumber = 0;
    // Always returns false, so a caller can report and leave in one statement. The line number is
    // captured by reference and is the current one at the time of the call.
    auto fail = [&](const std::string& reason) {
        error = std::string(name != nullptr ? name : "touch script") + ":" + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    while (std::getline(lines, raw))
    {
        ++lineNumber;
        // Checked on the raw line because a typed text is later passed on as a C string, which
        // would end at the NUL.
        if (raw.find('\0') != std::string::npos)
            return fail("the line holds a NUL byte");
        const std::string line = StripComment(raw);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        if (tokens.empty())
            continue;
        TouchScriptEntry entry = {};
        entry.line = lineNumber;
        if (!ParseDouble(tokens[0], entry.time) || entry.time < 0.0)
            return fail("time \"" + tokens[0] + "\" is not a number of 0 or more seconds");
        // Equal times are fine and keep their order in the text. Going back is not: DeliverDue
        // stops at the first entry that is not due, so an earlier time behind a later one would be
        // held up.
        if (entry.time < lastTime)
            return fail("time " + tokens[0] + " is before the previous entry's");
        lastTime = entry.time;
        if (tokens.size() >= 2 && tokens[1] == "text")
        {
            entry.kind = TouchScriptEntry::kText;
            // The first word has passed as a number, so the first "text" found is the keyword. One
            // separator after it is skipped and the rest is kept as it is: in "0 text 19" the
            // keyword is at 2, so the text starts at 7 and is "19". A second space would be typed,
            // and "0 text" alone types nothing.
            const size_t at = line.find("text");
            entry.text = at + 4 < line.size() ? line.substr(at + 5) : std::string();
            entries.push_back(entry);
            continue;
        }
        if (tokens.size() != 5)
            return fail("expected \"<time> <finger> <phase> <x> <y>\" or \"<time> text <text>\"");
        long finger = 0;
        // The range is checked on the long, before it is narrowed to an int.
        if (!ParseInt(tokens[1], finger) || finger < 0 || finger > 127)
            return fail("finger \"" + tokens[1] + "\" is not a number from 0 to 127");
        entry.kind = TouchScriptEntry::kTouch;
        entry.finger = int(finger);
        entry.phase = ParsePhase(tokens[2]);
        if (entry.phase < 0)
            return fail("phase \"" + tokens[2] + "\" is not began, moved, stationary, ended or cancelled");
        if (!ParseCoordinate(tokens[3], entry.x) || !ParseCoordinate(tokens[4], entry.y))
            return fail("position \"" + tokens[3] + " " + tokens[4] + "\" is not two numbers");
        const bool isDown = down.count(entry.finger) != 0;
        if (entry.phase == UITouchPhaseBegan && isDown)
            return fail("finger " + tokens[1] + " begins while it is down");
        if (entry.phase != UITouchPhaseBegan && !isDown)
            return fail("finger " + tokens[1] + " is not down");
        // Ended and cancelled are the last two phases, so one comparison covers both. Either frees
        // the finger's number for a new began.
        if (entry.phase == UITouchPhaseBegan)
            down.insert(entry.finger);
        else if (entry.phase >= UITouchPhaseEnded)
            down.erase(entry.finger);
        entries.push_back(entry);
    }
    // Reached only when every line has passed. The position and the finger records belonged to the
    // old entries and start afresh with the new ones.
    m_Entries = std::move(entries);
    m_Next = 0;
    m_Down.clear();
    return true;
}

// Sends each entry whose time is at or before now, once, and returns how many were used up.
int TouchScript::DeliverDue(UIApplication& application, double now)
{
    int delivered = 0;
    while (m_Next < m_Entries.size() && m_Entries[m_Next].time <= now)
    {
        const TouchScriptEntry& entry = m_Entries[m_Next++];
        // Counted before anything can skip the entry, so one that finds no window or no view is
        // spent as well and not tried again.
        ++delivered;
        if (entry.kind == TouchScriptEntry::kText)
        {
            // An editor with the focus types it; else the engine's keyboard.
            if (!TypeIntoFirstResponder(entry.text))
                s_TypedTextHandler(entry.text.c_str());
            continue;
        }
        // Asked for each entry, since delivering the one before may have changed the key window.
        // Without one the touch is dropped; if it was a began, no record is made and the finger's
        // later phases are skipped below too.
        UIWindow* window = application.KeyWindow();
        if (window == nullptr)
            continue;
        Finger finger = {};
        if (entry.phase == UITouchPhaseBegan)
        {
            // The offset between the script's position and the touch's is taken once, at began,
            // and used for the whole touch. If x 60 came back as 10, the offset is 50 and a later
            // move to 70 is sent as 20.
            const UITouch began = MakeWindowTouch(*window, UITouchPhaseBegan, entry.x, entry.y, entry.x, entry.y, entry.time, NextTouchIdentity());
            finger = Finger{began.identity, UIViewHandle(began.view), entry.x - began.x, entry.y - began.y, entry.x, entry.y};
        }
        else
        {
            auto found = m_Down.find(entry.finger);
            if (found == m_Down.end())
                continue; // the parser refuses this; kept safe all the same
            finger = found->second;
        }
        UITouch touch = {};
        touch.phase = entry.phase;
        touch.x = entry.x - finger.offsetX;
        touch.y = entry.y - finger.offsetY;
        // The record still holds the position of the finger's last entry here; it is updated
        // further down, after this has been read. For a began both positions are the same.
        touch.previousX = finger.x - finger.offsetX;
        touch.previousY = finger.y - finger.offsetY;
        touch.timestamp = entry.time;
        touch.tapCount = 1;
        touch.identity = finger.identity;
        // Null when the view has been destroyed since began, in which case nothing is delivered
        // below.
        touch.view = finger.view.Get();
        UIEvent event;
        // An event lists all fingers, so the others that are down are added as stationary with
        // equal old and new positions. The entry's own finger is left out here and added after the
        // loop with its new phase.
        for (const auto& [number, other] : m_Down)
        {
            if (number == entry.finger)
                continue;
            UITouch still = {};
            still.phase = UITouchPhaseStationary;
            still.x = other.x - other.offsetX;
            still.y = other.y - other.offsetY;
            still.previousX = still.x;
            still.previousY = still.y;
            still.timestamp = entry.time;
            still.tapCount = 1;
            still.identity = other.identity;
            still.view = other.view.Get();
            event.allTouches.push_back(still);
        }
        event.allTouches.push_back(touch);
        finger.x = entry.x;
        finger.y = entry.y;
        // The record is brought up to date before the touch is delivered, so the views' code runs
        // with this entry already accounted for.
        if (entry.phase >= UITouchPhaseEnded)
            m_Down.erase(entry.finger);
        else
            m_Down[entry.finger] = finger;
        // A touch outside every view reaches no one.
        if (touch.view != nullptr)
            DeliverTouches(*touch.view, entry.phase, &touch, 1, event);
    }
    return delivered;
}
