#pragma once
// Named notifications with an object and a user-information dictionary of
// texts, delivered synchronously to observers in registration order. Main
// thread only.
#include <functional>
#include <map>
#include <string>
#include <vector>

using NSDictionary = std::map<std::string, std::string>;

struct NSNotification
{
    std::string name;
    const void* object;     // the sender, or null
    const NSDictionary* userInfo; // null when the poster gave none
};

class NSNotificationCenter
{
public:
    using Handler = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& DefaultCenter();

    // The observer is a key for RemoveObserver; it may observe several names.
    void AddObserver(const void* observer, const std::string& name, Handler handler);
    void RemoveObserver(const void* observer);
    // Observers added while a notification is delivered hear the next one.
    void PostNotification(const std::string& name, const void* object, const NSDictionary* userInfo = nullptr);
    size_t ObserverCount(const std::string& name) const;

private:
    struct Entry
    {
        const void* observer;
        std::string name;
        Handler handler;
    };
    std::vector<Entry> m_Entries;
};
