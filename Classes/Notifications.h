#pragma once
// The engine's side of local and remote notifications: the received lists the
// application delegate fills, the native records behind the script classes
// LocalNotification and RemoteNotification, and the conversions between
// platform values and script values that user information needs. Main thread.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/UIKit/PlatformObject.h"
#include "Platform/UIKit/UILocalNotification.h"

// Ticks (100 ns) from the start of year 1 to 1 January 2001.
constexpr int64_t kTicksAtReferenceDate = 631139040000000000LL;
constexpr int kCalendarCount = 11;

// The calendar tables; numbers 7 to 10 only from system version "4.0" on.
void NotificationTablesInit(const char* systemVersion);
// The identifier of a calendar number, or null.
const char* CalendarIdentifierForNumber(int number);

struct RemoteNotificationData
{
    std::string alertBody;
    int32_t hasAction = 1;
    int32_t badgeNumber = 0;
    std::string soundName;
    PlatformObjectRef userInfo; // every top-level entry but "aps"; null when none
};
RemoteNotificationData BuildRemoteNotificationData(const PlatformObject& payload);

// --- Entry points of the application delegate
void VelmoDidReceiveLocalNotification(const UILocalNotification& notification);
void VelmoDidReceiveRemoteNotification(const PlatformObjectRef& payload);
void VelmoDidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken);
// Null description: "unknown error".
void VelmoDidFailToRegisterForRemoteNotifications(const char* localizedDescription);

// The stand-in delegate's text dictionaries as platform values: a payload
// dictionary of texts, and a local notification whose "alertBody" entry is its
// text and whose other entries are its user information.
PlatformObjectRef PlatformDictionaryFromTexts(const std::map<std::string, std::string>& texts);
UILocalNotification LocalNotificationFromTexts(const std::map<std::string, std::string>& texts);

// --- The received lists (arrival order)
const std::vector<UILocalNotification>& ReceivedLocalNotifications();
// Hands the oldest received remote notification to a script object's handle
// (the record then lives until RemoteNotificationDestroy); null when none.
RemoteNotificationData* TakeReceivedRemoteNotification();
size_t ReceivedRemoteNotificationCount();
const std::vector<uint8_t>& RemoteNotificationDeviceToken();
const std::string& RemoteNotificationRegistrationError();
void ClearReceivedNotifications();

// --- LocalNotification internal calls; `handle` is the script object's native
// pointer field (a cell holding one notification, or null).
void LocalNotificationInit(void** handle);
void LocalNotificationDestroy(void** handle);
double LocalNotificationGetFireDate(void* handle);
void LocalNotificationSetFireDate(void* handle, double seconds);
void* LocalNotificationGetTimeZone(void* handle);
void LocalNotificationSetTimeZone(void* handle, void* scriptString);
int32_t LocalNotificationGetRepeatInterval(void* handle);
void LocalNotificationSetRepeatInterval(void* handle, int32_t unit);
int32_t LocalNotificationGetRepeatCalendar(void* handle);
void LocalNotificationSetRepeatCalendar(void* handle, int32_t number);
void* LocalNotificationGetAlertBody(void* handle);
void LocalNotificationSetAlertBody(void* handle, void* scriptString);
void* LocalNotificationGetAlertAction(void* handle);
void LocalNotificationSetAlertAction(void* handle, void* scriptString);
int32_t LocalNotificationGetHasAction(void* handle);
void LocalNotificationSetHasAction(void* handle, int32_t hasAction);
void* LocalNotificationGetAlertLaunchImage(void* handle);
void LocalNotificationSetAlertLaunchImage(void* handle, void* scriptString);
int32_t LocalNotificationGetBadgeNumber(void* handle);
void LocalNotificationSetBadgeNumber(void* handle, int32_t number);
void* LocalNotificationGetSoundName(void* handle);
void LocalNotificationSetSoundName(void* handle, void* scriptString);
void* LocalNotificationGetDefaultSoundName();
void* LocalNotificationGetUserInfo(void* handle);
void LocalNotificationSetUserInfo(void* handle, void* scriptDictionary);
// The notification a handle holds (tests, scheduling); null when none.
UILocalNotification* LocalNotificationFromHandle(void* handle);

// --- RemoteNotification internal calls (handle: a RemoteNotificationData)
void* RemoteNotificationGetAlertBody(void* handle);
int32_t RemoteNotificationGetHasAction(void* handle);
int32_t RemoteNotificationGetBadgeNumber(void* handle);
void* RemoteNotificationGetSoundName(void* handle);
void* RemoteNotificationGetUserInfo(void* handle);
void RemoteNotificationDestroy(void** handle);

// --- Conversions through the installed script bridge. A key or value of an
// unsupported kind raises "Invalid key/value type." and the conversion stops
// (the result is then null).
void* NSDictionaryToScriptDictionary(const PlatformObject& dictionary);
void* NSObjectToScriptObject(const PlatformObject& object);
PlatformObjectRef ScriptDictionaryToNSDictionary(void* dictionary);
PlatformObjectRef ScriptObjectToNSObject(void* object);
PlatformObjectRef ScriptStringToNSString(void* string);
// Dates: seconds since the reference date and script ticks.
int64_t TicksFromReferenceSeconds(double seconds);
double ReferenceSecondsFromTicks(int64_t ticks);
