/*
 * Keeps the notifications, device token and registration error that arrive from the system, and
 * carries notification data between native objects and scripts. A push payload is split on arrival
 * into a record, which waits in a queue until it is taken as an owned pointer; a local
 * notification is reached through a handle to a small cell. Dictionaries and lists convert in both
 * directions by recursion over the script bridge. Inside that recursion a null result leaves one
 * entry out, while a thrown InvalidKeyValueType abandons the whole conversion and becomes one
 * script exception.
 */
#include "Classes/Notifications.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "Classes/PlatformScriptBridge.h"

namespace
{
const char* const kInvalidKeyValueType = "Invalid key/value type.";

// The index is the calendar number that the repeat-calendar getter and setter exchange with their
// callers, so the order must not change. Only the first gCalendarsKnown entries are in use.
const char* const kCalendarIdentifiers[kCalendarCount] = {
    "NSGregorianCalendar", "NSBuddhistCalendar", "NSChineseCalendar",         "NSHebrewCalendar",
    "NSIslamicCalendar",   "NSIslamicCivilCalendar", "NSJapaneseCalendar",    "NSRepublicOfChinaCalendar",
    "NSPersianCalendar",   "NSIndianCalendar",    "NSISO8601Calendar",
};
int gCalendarsKnown = 7;

std::vector<UILocalNotification> gLocalNotifications;
std::deque<std::unique_ptr<RemoteNotificationData>> gRemoteNotifications;
std::vector<uint8_t> gDeviceToken;
std::string gRegistrationError;

// Unwinds a conversion that met an unsupported kind.
struct InvalidKeyValueType
{
};

// Makes no null test. Convert and TextOrNull check for a bridge first, and the conversion helpers
// rely on running inside Convert.
PlatformScriptBridge& Bridge()
{
    return *GetPlatformScriptBridge();
}

// atoi stops at the first dot and the comparison is numeric: "10.3" gives 10, which is at least 4,
// where a comparison of texts would put it below. A null version fails the test.
bool VersionAtLeast(const char* version, int major)
{
    return version != nullptr && std::atoi(version) >= major;
}

// What a local notification handle points to. The cell exists even when the notification class
// could not be found; its reference is then empty.
struct LocalNotificationCell
{
    UILocalNotificationRef notification;
};

// Folds a null handle and an empty cell into one null, so an accessor needs a single test before
// it falls back to its neutral answer.
UILocalNotification* Held(void* handle)
{
    LocalNotificationCell* cell = static_cast<LocalNotificationCell*>(handle);
    return cell != nullptr ? cell->notification.get() : nullptr;
}

// The flag keeps an unset text apart from an empty one: the first reads as null, the second as an
// empty script string.
void* TextOrNull(bool has, const std::string& text)
{
    return has && GetPlatformScriptBridge() != nullptr ? Bridge().NewString(text) : nullptr;
}

// The member pointers choose which flag and text to set. A null script string clears both, so the
// matching getter answers null again.
void SetText(void* handle, void* scriptString, bool UILocalNotification::*has, std::string UILocalNotification::*text)
{
    UILocalNotification* notification = Held(handle);
    if (notification == nullptr)
        return;
    notification->*has = scriptString != nullptr;
    notification->*text = scriptString != nullptr ? Bridge().StringValue(scriptString) : std::string();
}

void* ToScript(const PlatformObject& object);

// A missing key, or one that is not a string, refuses the whole dictionary. An entry whose value
// converts to null is dropped: {a: 1, b: null} becomes a table with only a.
void* DictionaryToScript(const PlatformObject& dictionary)
{
    void* table = Bridge().NewHashtable();
    for (const auto& entry : dictionary.entries)
    {
        if (!entry.first || entry.first->kind != PlatformObjectKind::String)
            throw InvalidKeyValueType();
        void* value = entry.second ? ToScript(*entry.second) : nullptr;
        if (value != nullptr)
            Bridge().HashtableAdd(table, Bridge().NewString(entry.first->text), value);
    }
    return table;
}

void* ToScript(const PlatformObject& object)
{
    PlatformScriptBridge& bridge = Bridge();
    switch (object.kind)
    {
        case PlatformObjectKind::Dictionary: return DictionaryToScript(object);
        case PlatformObjectKind::Array:
        {
            void* list = bridge.NewArrayList();
            // Elements without a script form are skipped and later ones move up: [1, null, 2]
            // becomes a list of two.
            for (const PlatformObjectRef& element : object.elements)
                if (void* value = element ? ToScript(*element) : nullptr)
                    bridge.ArrayListAdd(list, value);
            return list;
        }
        case PlatformObjectKind::String: return bridge.NewString(object.text);
        case PlatformObjectKind::Data:
        {
            // One boxed byte per element; FromScript knows such a list by its first element and
            // makes data of it again. Empty data becomes an empty list, which comes back as an
            // array.
            void* list = bridge.NewArrayList();
            for (uint8_t byte : object.bytes)
                bridge.ArrayListAdd(list, bridge.BoxByte(byte));
            return list;
        }
        case PlatformObjectKind::Date: return bridge.NewDateTime(TicksFromReferenceSeconds(object.seconds));
        case PlatformObjectKind::Number:
            // For numbers, text holds the Objective-C type code. The code c is treated as a
            // boolean, so any non-zero value reads as true. A code not listed here gives null, and
            // the number is left out of its container.
            if (object.text == "c")
                return bridge.BoxBoolean(object.integer != 0);
            if (object.text == "d")
                return bridge.BoxDouble(object.real);
            if (object.text == "f")
                return bridge.BoxSingle(static_cast<float>(object.real));
            if (object.text == "i")
                return bridge.BoxInt32(static_cast<int32_t>(object.integer));
            if (object.text == "q")
                return bridge.BoxInt64(object.integer);
            return nullptr;
        // A value no script type holds (a JSON null in a push payload): its
        // entry is left out rather than failing the whole user info.
        case PlatformObjectKind::Null:
        case PlatformObjectKind::Other: return nullptr;
    }
    throw InvalidKeyValueType();
}

PlatformObjectRef FromScript(void* object);

// Follows the rules of DictionaryToScript in the other direction: a key that is not a string
// refuses everything, and an entry with a null value is left out.
PlatformObjectRef DictionaryFromScript(void* dictionary)
{
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> entries;
    for (const auto& entry : Bridge().DictionaryEntries(dictionary))
    {
        if (Bridge().KindOf(entry.first) != ScriptValueKind::String)
            throw InvalidKeyValueType();
        PlatformObjectRef key = ScriptStringToNSString(entry.first);
        PlatformObjectRef value = FromScript(entry.second);
        if (key && value)
            entries.emplace_back(std::move(key), std::move(value));
    }
    return PlatformDictionary(std::move(entries));
}

PlatformObjectRef FromScript(void* object)
{
    PlatformScriptBridge& bridge = Bridge();
    switch (bridge.KindOf(object))
    {
        case ScriptValueKind::Null: return nullptr;
        case ScriptValueKind::Dictionary: return DictionaryFromScript(object);
        case ScriptValueKind::List:
        {
            const std::vector<void*> elements = bridge.ListElements(object);
            // The first element decides. A list that starts with a byte must hold only bytes and
            // becomes data; in any other list a byte reaches the Byte case below and is refused,
            // so [byte, int] and [int, byte] both raise. An empty list becomes an empty array.
            if (!elements.empty() && bridge.KindOf(elements[0]) == ScriptValueKind::Byte)
            {
                std::vector<uint8_t> bytes;
                for (void* element : elements)
                {
                    if (bridge.KindOf(element) != ScriptValueKind::Byte)
                        throw InvalidKeyValueType();
                    bytes.push_back(static_cast<uint8_t>(bridge.IntegerValue(element)));
                }
                return PlatformData(std::move(bytes));
            }
            std::vector<PlatformObjectRef> converted;
            // Null elements are dropped, so the array can be shorter than the list.
            for (void* element : elements)
                if (PlatformObjectRef value = FromScript(element))
                    converted.push_back(std::move(value));
            return PlatformArray(std::move(converted));
        }
        case ScriptValueKind::String: return ScriptStringToNSString(object);
        case ScriptValueKind::DateTime: return PlatformDate(ReferenceSecondsFromTicks(bridge.UniversalTicks(object)));
        case ScriptValueKind::Int32: return PlatformInt(static_cast<int32_t>(bridge.IntegerValue(object)));
        case ScriptValueKind::Int64: return PlatformInteger(bridge.IntegerValue(object));
        case ScriptValueKind::Single: return PlatformFloat(static_cast<float>(bridge.RealValue(object)));
        case ScriptValueKind::Double: return PlatformDouble(bridge.RealValue(object));
        case ScriptValueKind::Boolean: return PlatformBool(bridge.IntegerValue(object) != 0);
        case ScriptValueKind::Byte:
        case ScriptValueKind::Other: break;
    }
    throw InvalidKeyValueType();
}

// Runs a conversion; an unsupported kind raises the script exception once.
template<class Result, class Conversion>
Result Convert(Conversion conversion)
{
    // Tested before anything runs, because the conversion and the catch below use Bridge()
    // unchecked.
    if (GetPlatformScriptBridge() == nullptr)
        return Result();
    try
    {
        return conversion();
    }
    catch (const InvalidKeyValueType&)
    {
        // The throw may come from any depth; what was built so far is given up and the caller gets
        // an empty result.
        Bridge().RaiseEngineException(kInvalidKeyValueType);
        return Result();
    }
}
}

// A tick is 100 nanoseconds, hence the factor of ten million: 1.5 seconds gives 15,000,000 ticks
// on top of kTicksAtReferenceDate. The cast drops fractions of a tick.
int64_t TicksFromReferenceSeconds(double seconds)
{
    return static_cast<int64_t>(seconds * 10000000.0) + kTicksAtReferenceDate;
}

// Subtracts while still in 64-bit integers: a double holds every whole number exactly only up to 2
// to the power of 53, and an absolute tick count can be larger.
double ReferenceSecondsFromTicks(int64_t ticks)
{
    return static_cast<double>(ticks - kTicksAtReferenceDate) / 10000000.0;
}

// Decides how many calendar numbers are valid: "3.2" or a null version leaves seven, "10.1" opens
// all kCalendarCount.
void NotificationTablesInit(const char* systemVersion)
{
    gCalendarsKnown = VersionAtLeast(systemVersion, 4) ? kCalendarCount : 7;
}

const char* CalendarIdentifierForNumber(int number)
{
    return number >= 0 && number < gCalendarsKnown ? kCalendarIdentifiers[number] : nullptr;
}

// Splits a payload into its aps part and the rest: {aps: {alert: "Hi", badge: 3}, id: "7"} gives
// the alertBody Hi, the badgeNumber 3 and a userInfo holding only id. A value is taken only if it
// has the expected kind, so an odd one leaves just its own field at the default.
RemoteNotificationData BuildRemoteNotificationData(const PlatformObject& payload)
{
    RemoteNotificationData data;
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> userInfo;
    bool hasUserInfo = false;
    for (const auto& entry : payload.entries)
    {
        // A key that is not a string counts as user info here and is refused later, when the user
        // info is converted for scripts.
        const bool isAps = entry.first && entry.first->kind == PlatformObjectKind::String && entry.first->text == "aps";
        if (!isAps)
        {
            hasUserInfo = true;
            userInfo.push_back(entry);
            continue;
        }
        const PlatformObject* aps = entry.second.get();
        // An aps entry that is no dictionary is dropped, not moved to the user info.
        if (aps == nullptr || aps->kind != PlatformObjectKind::Dictionary)
            continue;
        // The alert is either a plain text or a dictionary with body and show-view; only the
        // dictionary form can set hasAction.
        if (PlatformObjectRef alert = aps->ObjectForKey("alert"))
        {
            if (alert->kind == PlatformObjectKind::Dictionary)
            {
                if (PlatformObjectRef body = alert->ObjectForKey("body"); body && body->kind == PlatformObjectKind::String)
                    data.alertBody = body->text;
                if (PlatformObjectRef showView = alert->ObjectForKey("show-view"); showView && showView->kind == PlatformObjectKind::Number)
                    data.hasAction = PlatformNumberBool(*showView) ? 1 : 0;
            }
            else if (alert->kind == PlatformObjectKind::String)
                data.alertBody = alert->text;
        }
        if (PlatformObjectRef badge = aps->ObjectForKey("badge"); badge && badge->kind == PlatformObjectKind::Number)
            data.badgeNumber = static_cast<int32_t>(PlatformNumberInteger(*badge));
        if (PlatformObjectRef sound = aps->ObjectForKey("sound"); sound && sound->kind == PlatformObjectKind::String)
            data.soundName = sound->text;
    }
    // With no entries besides aps, userInfo stays null, and RemoteNotificationGetUserInfo answers
    // an empty table for it.
    if (hasUserInfo)
        data.userInfo = PlatformDictionary(std::move(userInfo));
    return data;
}

PlatformObjectRef PlatformDictionaryFromTexts(const std::map<std::string, std::string>& texts)
{
    std::vector<std::pair<std::string, PlatformObjectRef>> entries;
    for (const auto& entry : texts)
        entries.emplace_back(entry.first, PlatformString(entry.second));
    return PlatformDictionaryWithTextKeys(std::move(entries));
}

// The text under alertBody becomes the alert and the rest becomes the user info: {alertBody: "Hi",
// id: "7"} gives the body Hi and a userInfo with id alone. With nothing left, the user info stays
// null.
UILocalNotification LocalNotificationFromTexts(const std::map<std::string, std::string>& texts)
{
    UILocalNotification notification;
    std::map<std::string, std::string> userInfo = texts;
    if (auto body = userInfo.find("alertBody"); body != userInfo.end())
    {
        notification.hasAlertBody = true;
        notification.alertBody = body->second;
        userInfo.erase(body);
    }
    if (!userInfo.empty())
        notification.userInfo = PlatformDictionaryFromTexts(userInfo);
    return notification;
}

void VelmoDidReceiveLocalNotification(const UILocalNotification& notification)
{
    gLocalNotifications.push_back(notification);
}

void VelmoDidReceiveRemoteNotification(const PlatformObjectRef& payload)
{
    if (!payload || payload->kind != PlatformObjectKind::Dictionary)
        return;
    gRemoteNotifications.push_back(std::make_unique<RemoteNotificationData>(BuildRemoteNotificationData(*payload)));
}

void VelmoDidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken)
{
    gDeviceToken = deviceToken;
}

void VelmoDidFailToRegisterForRemoteNotifications(const char* localizedDescription)
{
    gRegistrationError = localizedDescription != nullptr ? localizedDescription : "unknown error";
}

// Refers to the live list: a later arrival may move its elements, so keep no pointers into it.
const std::vector<UILocalNotification>& ReceivedLocalNotifications() { return gLocalNotifications; }
size_t ReceivedRemoteNotificationCount() { return gRemoteNotifications.size(); }
const std::vector<uint8_t>& RemoteNotificationDeviceToken() { return gDeviceToken; }
const std::string& RemoteNotificationRegistrationError() { return gRegistrationError; }

RemoteNotificationData* TakeReceivedRemoteNotification()
{
    if (gRemoteNotifications.empty())
        return nullptr;
    // release comes before pop_front, which would otherwise delete the record. The caller now owns
    // it; RemoteNotificationDestroy deletes a handle of this same type.
    RemoteNotificationData* data = gRemoteNotifications.front().release();
    gRemoteNotifications.pop_front();
    return data;
}

void ClearReceivedNotifications()
{
    gLocalNotifications.clear();
    gRemoteNotifications.clear();
    gDeviceToken.clear();
    gRegistrationError.clear();
}

// --- LocalNotification

void LocalNotificationInit(void** handle)
{
    // The cell is made in any case. Without the class it stays empty; getters then answer 0 or
    // null and setters do nothing.
    auto* cell = new LocalNotificationCell;
    if (UILocalNotificationMaker make = NSClassFromStringUILocalNotification("UILocalNotification"))
        cell->notification = make();
    *handle = cell;
}

void LocalNotificationDestroy(void** handle)
{
    if (*handle == nullptr)
        return;
    delete static_cast<LocalNotificationCell*>(*handle);
    *handle = nullptr;
}

UILocalNotification* LocalNotificationFromHandle(void* handle) { return Held(handle); }

// Answers 0 both for a date that was never set and for one set to 0.
double LocalNotificationGetFireDate(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr && n->hasFireDate ? n->fireDate : 0;
}

void LocalNotificationSetFireDate(void* handle, double seconds)
{
    if (UILocalNotification* n = Held(handle))
    {
        n->hasFireDate = true;
        n->fireDate = seconds;
    }
}

void* LocalNotificationGetTimeZone(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr ? TextOrNull(n->hasTimeZone, n->timeZone) : nullptr;
}

void LocalNotificationSetTimeZone(void* handle, void* scriptString)
{
    SetText(handle, scriptString, &UILocalNotification::hasTimeZone, &UILocalNotification::timeZone);
}

int32_t LocalNotificationGetRepeatInterval(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr ? n->repeatInterval : 0;
}

void LocalNotificationSetRepeatInterval(void* handle, int32_t unit)
{
    if (UILocalNotification* n = Held(handle))
        n->repeatInterval = unit;
}

// A notification without a calendar of its own reads as the current one. An identifier that is not
// among the known ones answers 0, the same number as the first calendar in the table.
int32_t LocalNotificationGetRepeatCalendar(void* handle)
{
    UILocalNotification* n = Held(handle);
    if (n == nullptr)
        return 0;
    const NSCalendarRef calendar = n->repeatCalendar ? n->repeatCalendar : NSCalendar::CurrentCalendar();
    for (int number = 0; number < gCalendarsKnown; ++number)
        if (calendar->calendarIdentifier == kCalendarIdentifiers[number])
            return number;
    return 0;
}

void LocalNotificationSetRepeatCalendar(void* handle, int32_t number)
{
    UILocalNotification* n = Held(handle);
    if (n == nullptr || number < 0 || number >= kCalendarCount)
        return;
    // Null for a number that is in the table but not known to this system version, such as 8 while
    // only seven are known; the calendar then stays as it was.
    if (const char* identifier = CalendarIdentifierForNumber(number))
    {
        // A new calendar rather than a change to the old one, which copies of the notification may
        // share.
        n->repeatCalendar = std::make_shared<NSCalendar>();
        n->repeatCalendar->calendarIdentifier = identifier;
    }
}

void* LocalNotificationGetAlertBody(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr ? TextOrNull(n->hasAlertBody, n->alertBody) : nullptr;
}

void LocalNotificationSetAlertBody(void* handle, void* scriptString)
{
    SetText(handle, scriptString, &UILocalNotification::hasAlertBody, &UILocalNotification::alertBody);
}

void* LocalNotificationGetAlertAction(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr ? TextOrNull(n->hasAlertAction, n->alertAction) : nullptr;
}

void LocalNotificationSetAlertAction(void* handle, void* scriptString)
{
    SetText(handle, scriptString, &UILocalNotification::hasAlertAction, &UILocalNotification::alertAction);
}

int32_t LocalNotificationGetHasAction(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr && n->hasAction ? 1 : 0;
}

void LocalNotificationSetHasAction(void* handle, int32_t hasAction)
{
    if (UILocalNotification* n = Held(handle))
        n->hasAction = hasAction != 0;
}

void* LocalNotificationGetAlertLaunchImage(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr ? TextOrNull(n->hasAlertLaunchImage, n->alertLaunchImage) : nullptr;
}

void LocalNotificationSetAlertLaunchImage(void* handle, void* scriptString)
{
    SetText(handle, scriptString, &UILocalNotification::hasAlertLaunchImage, &UILocalNotification::alertLaunchImage);
}

int32_t LocalNotificationGetBadgeNumber(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr ? n->applicationIconBadgeNumber : 0;
}

void LocalNotificationSetBadgeNumber(void* handle, int32_t number)
{
    if (UILocalNotification* n = Held(handle))
        n->applicationIconBadgeNumber = number;
}

void* LocalNotificationGetSoundName(void* handle)
{
    UILocalNotification* n = Held(handle);
    return n != nullptr ? TextOrNull(n->hasSoundName, n->soundName) : nullptr;
}

void LocalNotificationSetSoundName(void* handle, void* scriptString)
{
    SetText(handle, scriptString, &UILocalNotification::hasSoundName, &UILocalNotification::soundName);
}

void* LocalNotificationGetDefaultSoundName()
{
    return TextOrNull(true, UILocalNotificationDefaultSoundName);
}

// Null when no user info is set, where RemoteNotificationGetUserInfo answers an empty table.
void* LocalNotificationGetUserInfo(void* handle)
{
    UILocalNotification* n = Held(handle);
    if (n == nullptr || !n->userInfo)
        return nullptr;
    return NSDictionaryToScriptDictionary(*n->userInfo);
}

void LocalNotificationSetUserInfo(void* handle, void* scriptDictionary)
{
    UILocalNotification* n = Held(handle);
    if (n == nullptr)
        return;
    // A refused conversion (raised into the script) keeps the previous user info.
    PlatformObjectRef converted = scriptDictionary != nullptr ? ScriptDictionaryToNSDictionary(scriptDictionary) : nullptr;
    // A null result has two sources, a failed conversion and a null argument; only the second may
    // clear the user info.
    if (converted || scriptDictionary == nullptr)
        n->userInfo = std::move(converted);
}

// --- RemoteNotification

void* RemoteNotificationGetAlertBody(void* handle)
{
    // A remote handle is the record itself, with no cell in between. The getter has no flag to
    // test for a missing text, so it passes on the stored text and not null.
    auto* data = static_cast<RemoteNotificationData*>(handle);
    return data != nullptr ? TextOrNull(true, data->alertBody) : nullptr;
}

int32_t RemoteNotificationGetHasAction(void* handle)
{
    auto* data = static_cast<RemoteNotificationData*>(handle);
    return data != nullptr ? data->hasAction : 0;
}

int32_t RemoteNotificationGetBadgeNumber(void* handle)
{
    auto* data = static_cast<RemoteNotificationData*>(handle);
    return data != nullptr ? data->badgeNumber : 0;
}

void* RemoteNotificationGetSoundName(void* handle)
{
    auto* data = static_cast<RemoteNotificationData*>(handle);
    return data != nullptr ? TextOrNull(true, data->soundName) : nullptr;
}

void* RemoteNotificationGetUserInfo(void* handle)
{
    auto* data = static_cast<RemoteNotificationData*>(handle);
    if (data == nullptr || GetPlatformScriptBridge() == nullptr)
        return nullptr;
    if (!data->userInfo)
        return Bridge().NewHashtable();
    return NSDictionaryToScriptDictionary(*data->userInfo);
}

void RemoteNotificationDestroy(void** handle)
{
    if (*handle == nullptr)
        return;
    delete static_cast<RemoteNotificationData*>(*handle);
    *handle = nullptr;
}

// --- Conversions

void* NSDictionaryToScriptDictionary(const PlatformObject& dictionary)
{
    // Runs inside Convert, so an unsupported key or value ends as a script exception and
    // InvalidKeyValueType does not pass to the caller.
    return Convert<void*>([&] { return DictionaryToScript(dictionary); });
}

void* NSObjectToScriptObject(const PlatformObject& object)
{
    // Null can also mean that the object has no script form, as with the kind Null; no exception
    // is raised then.
    return Convert<void*>([&] { return ToScript(object); });
}

PlatformObjectRef ScriptDictionaryToNSDictionary(void* dictionary)
{
    return Convert<PlatformObjectRef>([&] { return DictionaryFromScript(dictionary); });
}

PlatformObjectRef ScriptObjectToNSObject(void* object)
{
    return Convert<PlatformObjectRef>([&] { return FromScript(object); });
}

// Throws no InvalidKeyValueType itself, so it works without Convert as well as inside the
// conversions, which use it for keys and strings.
PlatformObjectRef ScriptStringToNSString(void* string)
{
    return GetPlatformScriptBridge() != nullptr && string != nullptr ? PlatformString(Bridge().StringValue(string)) : nullptr;
}
