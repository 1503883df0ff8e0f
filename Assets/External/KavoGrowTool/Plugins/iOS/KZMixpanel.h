#pragma once
// The plug-in's analytics: class operations over the process-wide analytics
// client, which the scripts create with their token (everything else is
// dropped until then), and a one-time report of the device's search-ads
// attribution. Main thread; the attribution answer may come on any thread
// and is handed to the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/UIKit/PlatformObject.h"

namespace KZMixpanel
{
typedef std::function<void(const PlatformObjectRef& attribution)> SuccessBlock;
typedef std::function<void()> FailureBlock;

void initializeMixpanelWithToken(const std::string& token);
// False, with the debug line "Mixpanel is not initialized.", before initialisation.
bool isInitialized();
void trackEvent(const std::string& event);
void trackEvent(const std::string& event, const PlatformObjectRef& properties);
void timeEvent(const std::string& event);
// The client's distinct id; empty before initialisation.
std::string getDistinctID();
void setDistinctID(const std::string& distinctId);
// A dictionary is registered; anything else is refused with a debug line.
void registerSuperProperties(const PlatformObjectRef& properties);
// Registers now when initialised; else keeps the dictionary (the last one
// given wins) and registers it when the client is made.
void registerSuperPropertiesWhenInitialized(const PlatformObjectRef& properties);
void requestSearchAdAttributionDetailsWithTimeBetweenRetries(double timeBetweenRetries, int64_t numberOfRetries,
                                                             SuccessBlock successBlock, FailureBlock failureBlock);
// The report of a search-ads attribution dictionary (the success step).
void reportSearchAdAttribution(const PlatformObjectRef& attribution);

void ResetForTests(); // not initialised, nothing pending, no client
}

// A delayed retry of the search-ads request: the run loop's one-shot timer
// calls retryTimer once, which asks again and drops the callbacks.
class KZMixPanelTimerHandler : public std::enable_shared_from_this<KZMixPanelTimerHandler>
{
public:
    double timeBetweenRetries() const { return m_TimeBetweenRetries; }
    void setTimeBetweenRetries(double seconds) { m_TimeBetweenRetries = seconds; }
    int64_t numberOfRetries() const { return m_NumberOfRetries; }
    void setNumberOfRetries(int64_t count) { m_NumberOfRetries = count; }
    const KZMixpanel::SuccessBlock& successBlock() const { return m_Success; }
    void setSuccessBlock(KZMixpanel::SuccessBlock block) { m_Success = std::move(block); }
    const KZMixpanel::FailureBlock& failureBlock() const { return m_Failure; }
    void setFailureBlock(KZMixpanel::FailureBlock block) { m_Failure = std::move(block); }

    void retryTimer();

private:
    double m_TimeBetweenRetries = 0;
    int64_t m_NumberOfRetries = 0;
    KZMixpanel::SuccessBlock m_Success;
    KZMixpanel::FailureBlock m_Failure;
};
