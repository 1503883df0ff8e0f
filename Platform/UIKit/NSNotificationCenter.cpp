#include "Platform/UIKit/NSNotificationCenter.h"

#include <algorithm>

NSNotificationCenter& NSNotificationCenter::DefaultCenter()
{
    static NSNotificationCenter center;
    return center;
}

void NSNotificationCenter::AddObserver(const void* observer, const std::string& name, Handler handler)
{
    m_Entries.push_back(Entry{observer, name, std::move(handler)});
}

void NSNotificationCenter::RemoveObserver(const void* observer)
{
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [observer](const Entry& entry) { return entry.observer == observer; }),
                    m_Entries.end());
}

void NSNotificationCenter::PostNotification(const std::string& name, const void* object, const NSDictionary* userInfo)
{
    const NSNotification notification{name, object, userInfo};
    // A copy: handlers may add or remove observers while they run.
    const std::vector<Entry> entries = m_Entries;
    for (const Entry& entry : entries)
    {
        if (entry.name == name)
            entry.handler(notification);
    }
}

size_t NSNotificationCenter::ObserverCount(const std::string& name) const
{
    return size_t(std::count_if(m_Entries.begin(), m_Entries.end(), [&name](const Entry& entry) { return entry.name == name; }));
}
