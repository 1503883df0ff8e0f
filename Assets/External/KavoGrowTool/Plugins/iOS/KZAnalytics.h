#pragma once
// Start-up of the crash reporter and the install-attribution client at
// application launch, and attribution changes turned into analytics
// super-properties. The shared instance is made by the static initialisers
// (before the application starts) and lives for the whole process.
#include "Platform/Analytics/Analytics.h"

class KZAnalytics
{
public:
    // Null before the static initialisers ran and after their clean-up.
    static KZAnalytics* sharedInstance();

    KZAnalytics();  // observes the application's did-finish-launching notification
    ~KZAnalytics(); // and stops observing
    KZAnalytics(const KZAnalytics&) = delete;
    KZAnalytics& operator=(const KZAnalytics&) = delete;

    void applicationDidFinishLaunching();
    void adjustAttributionChanged(const AttributionRecord& attribution);
};
