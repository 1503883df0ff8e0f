/*
 * Stands in for looking up the notification class by name: a successful lookup returns a function
 * that makes a new notification on each call, and a process-wide flag can make the lookup fail.
 */
#include "Platform/UIKit/UILocalNotification.h"

#include <cstring>

const char* const UILocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

namespace
{
bool gLocalNotificationClassPresent = true;

UILocalNotificationRef MakeLocalNotification()
{
    return std::make_shared<UILocalNotification>();
}
}

std::shared_ptr<NSCalendar> NSCalendar::CurrentCalendar()
{
    auto calendar = std::make_shared<NSCalendar>();
    calendar->calendarIdentifier = "NSGregorianCalendar";
    return calendar;
}

UILocalNotificationMaker NSClassFromStringUILocalNotification(const char* name)
{
    // The null test comes first because strcmp needs a valid string.
    if (!gLocalNotificationClassPresent || name == nullptr || std::strcmp(name, "UILocalNotification") != 0)
        return nullptr;
    return &MakeLocalNotification;
}

void UIKitStandInSetLocalNotificationClassPresent(bool present)
{
    gLocalNotificationClassPresent = present;
}
