#pragma once
// Local notifications and calendars of the stand-in platform. The class is
// looked up by name at run time like on an older device; tests can make the
// lookup fail (the class is present by default).
#include <memory>
#include <string>

#include "Platform/UIKit/PlatformObject.h"

// A calendar, known by its identifier ("NSGregorianCalendar", ...).
struct NSCalendar
{
    std::string calendarIdentifier;
    static std::shared_ptr<NSCalendar> CurrentCalendar(); // the Gregorian one
};
typedef std::shared_ptr<NSCalendar> NSCalendarRef;

class UILocalNotification
{
public:
    bool hasFireDate = false;
    double fireDate = 0; // seconds since the reference date
    bool hasTimeZone = false;
    std::string timeZone;
    int repeatInterval = 0;
    NSCalendarRef repeatCalendar;
    bool hasAlertBody = false, hasAlertAction = false, hasAlertLaunchImage = false, hasSoundName = false;
    std::string alertBody, alertAction, alertLaunchImage, soundName;
    bool hasAction = true;
    int applicationIconBadgeNumber = 0;
    PlatformObjectRef userInfo; // a dictionary or null
};
typedef std::shared_ptr<UILocalNotification> UILocalNotificationRef;

extern const char* const UILocalNotificationDefaultSoundName;

// The class looked up by name: a maker of new notifications, or null when the
// platform lacks it.
typedef UILocalNotificationRef (*UILocalNotificationMaker)();
UILocalNotificationMaker NSClassFromStringUILocalNotification(const char* name);
// Tests: whether the lookup of "UILocalNotification" finds the class.
void UIKitStandInSetLocalNotificationClassPresent(bool present);
