/*
 * Lets a web page call into the app through named messages. The constructor builds the bridge over
 * the web view and registers the handlers, which answer the page first and act afterwards.
 * handleAction picks a method by the action's name, and each of those methods runs eventAction,
 * which tracks analytics and stores preferences, before closing the view or opening a link. Links
 * leaving the app pass through openExternalUrl, which can put the birth-year gate in front.
 * Preferences live in the user defaults as Base64 of a JSON dictionary, read by getPreferences and
 * merged by saveWebClientPreferences.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZWebViewBridge.h"

#include <algorithm>
#include <cctype>
#include <openssl/evp.h>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZParentalLock.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIWebView.h"

namespace KZBase64
{
std::string encode(const std::string& bytes)
{
    // Four characters for each started group of three bytes, and one for the zero the coder
    // appends: 5 bytes need 4 * 2 + 1 = 9.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(std::max(length, 0)));
}

bool decode(const std::string& text, std::string& bytes)
{
    // Cleared up front, so a refused text leaves the result empty.
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    // Padding ends the text; the block coder alone would read past an inner one.
    const size_t pad = text.find('=');
    // "=" may stand only in the last two places with nothing but "=" after it: "A===" fails the
    // first test, "AB=C" the second.
    if (pad != std::string::npos && (pad + 2 < text.size() || text.find_first_not_of('=', pad) != std::string::npos))
        return false;
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length < 0)
        return false;
    // The block coder counts the padding's bytes as zeros: drop one per "=".
    size_t padding = 0;
    // "QUI=" decodes to 3 bytes, of which one is padding, leaving the 2 bytes of "AB".
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i)
        ++padding;
    // Keeps the subtraction below from wrapping around.
    if (size_t(length) < padding)
        return false;
    bytes.assign(reinterpret_cast<const char*>(out.data()), size_t(length) - padding);
    return true;
}
}

namespace
{
const char* const kCallback = "Callback from handleAction native!";

PlatformObjectRef Text(const char* text)
{
    return PlatformString(text);
}

// Text for the log only: missing data and a JSON null both read as "(null)".
std::string Describe(const PlatformObjectRef& data)
{
    if (!data)
        return "(null)";
    if (data->kind == PlatformObjectKind::String)
        return data->text;
    if (data->kind == PlatformObjectKind::Dictionary || data->kind == PlatformObjectKind::Array)
        return KZUtils::kz_serializeMessageJSON(*data);
    if (data->kind == PlatformObjectKind::Number)
        return std::to_string(PlatformNumberDouble(*data));
    return "(null)";
}

const char* ClassName(const PlatformObject& value)
{
    switch (value.kind)
    {
        case PlatformObjectKind::Dictionary: return "NSDictionary";
        case PlatformObjectKind::Array: return "NSArray";
        case PlatformObjectKind::String: return "NSString";
        case PlatformObjectKind::Number: return "NSNumber";
        case PlatformObjectKind::Null: return "NSNull";
        default: return "NSObject";
    }
}

// Schemes ignore case, so "HTTPS:" has to compare equal to "https". A text without a colon gives
// an empty scheme, which loadUrl refuses. The cast to unsigned char matters because tolower is
// undefined for negative values.
std::string LowerScheme(const std::string& url)
{
    const size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme;
}

// A member that is missing or no text reads as empty. So a web_url sent as a number gets past
// JSONObjectHasKey but is then refused by openExternalUrl as an empty address.
std::string TextMember(const PlatformObject& object, const char* key)
{
    const PlatformObjectRef value = object.ObjectForKey(key);
    return value && value->kind == PlatformObjectKind::String ? value->text : std::string();
}
}

KZWebViewBridge::KZWebViewBridge(UIWebView* webView, KZWebViewBridgeDelegate* delegate)
    : m_WebView(webView), m_Delegate(delegate)
{
    const NSBundle* bundle = KZUtils::frameworkBundle();
    // The bridge must exist before the handlers are registered on it. It takes over the web view's
    // present delegate as an argument, so that delegate has to be set before this object is made.
    // Without the resource bundle the path is empty.
    m_Bridge = std::make_unique<WebViewBridge>(
        webView, webView->Delegate(),
        [](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
            KZDebug::log("Received a message from the page: " + Describe(data));
            respond(Text("Message received by the app"));
        },
        bundle != nullptr ? bundle->BundlePath() : std::string());
    registerHandlersWithWebView(webView);
    if (KZDebug::isEnabled())
        m_Bridge->EnableLogging(true);
}

KZWebViewBridge::~KZWebViewBridge() = default;

void KZWebViewBridge::registerHandlersWithWebView(UIWebView* webView)
{
    WebViewBridge& bridge = *m_Bridge;
    bridge.RegisterHandler("loadUrl", [webView](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
        KZDebug::log("loadUrl was called: " + Describe(data));
        respond(Text("Response from loadUrl"));
        const std::string url = data && data->kind == PlatformObjectKind::String ? data->text : std::string();
        const std::string scheme = LowerScheme(url);
        // Only web pages come into the screen: no files, scripts or inline data.
        if (scheme != "http" && scheme != "https")
        {
            KZDebug::log("Refused to load " + url + " in the web view: only http and https pages load");
            return;
        }
        webView->LoadRequest(url);
    });
    bridge.RegisterHandler("loadUrlExternal", [this](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
        KZDebug::log("loadUrlExternal was called: " + Describe(data));
        respond(Text("Response from loadUrlExternal"));
        openExternalUrl(data && data->kind == PlatformObjectKind::String ? data->text : std::string());
    });
    bridge.RegisterHandler("isNativeAvailable", [](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
        KZDebug::log("isNativeAvailable native was called: " + Describe(data));
        respond(Text("true"));
    });
    // The lambdas below copy this pointer, so a later change of m_Delegate would not reach them;
    // handlers that capture this read the member at each call.
    KZWebViewBridgeDelegate* delegate = m_Delegate;
    bridge.RegisterHandler("homeButtonIsAvailable",
                           [delegate](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
                               KZDebug::log("homeButtonIsAvailable native was called: " + Describe(data));
                               respond(Text("true"));
                               delegate->setShouldDismissWebViewWhenPaused(false);
                           });
    // Scrolling stays off until the page sends overlayDidDisappear, so the two messages belong in
    // pairs.
    bridge.RegisterHandler("overlayDidAppear", [delegate](const PlatformObjectRef&, const WebViewBridge::Response& respond) {
        respond(Text("true"));
        KZDebug::log("overlayDidAppear");
        delegate->enableScroll(false);
    });
    bridge.RegisterHandler("overlayDidDisappear",
                           [delegate](const PlatformObjectRef&, const WebViewBridge::Response& respond) {
                               respond(Text("true"));
                               KZDebug::log("overlayDidDisappear");
                               delegate->enableScroll(true);
                           });
    bridge.RegisterHandler("getPreferences", [](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
        KZDebug::log("getPreferences was called: " + Describe(data));
        respond(PlatformString(getPreferences()));
    });
    bridge.RegisterHandler("handleAction", [this](const PlatformObjectRef& data, const WebViewBridge::Response& respond) {
        KZDebug::log("handleAction  was called: " + Describe(data));
        // Only a dictionary can carry an action; anything else, missing data included, is answered
        // and dropped.
        if (!data || data->kind != PlatformObjectKind::Dictionary)
        {
            KZDebug::log(data && data->kind == PlatformObjectKind::Array ? "Received an array"
                                                                         : "Received string or invalid data");
            respond(Text(kCallback));
            return;
        }
        KZDebug::log("Received a dictionary");
        const PlatformObject& action = *data;
        switch (getActionType(action))
        {
            case kCloseAction:
                respond(Text("Response from closeAction"));
                closeAction(action);
                break;
            case kEventAction:
                respond(Text("Response from eventAction"));
                eventAction(action);
                break;
            case kLinkAction:
                respond(Text("Response from linkAction"));
                urlExternalAction(action);
                break;
            case kStoreAction:
                respond(Text("Response from storeAction"));
                openStoreAction(action);
                break;
            case kVideoAction:
                respond(Text("Response from videoAction"));
                videoAction(action);
                break;
            // Takes both a missing action name and an unknown one; neither tracks an event nor
            // stores preferences.
            default:
                KZDebug::log("Invalid action");
                respond(Text("Invalid action"));
                break;
        }
        respond(Text(kCallback));
    });
}

// A JSON null counts as absent, unlike with a bare ObjectForKey test.
bool KZWebViewBridge::JSONObjectHasKey(const PlatformObject& object, const char* key)
{
    const PlatformObjectRef value = object.ObjectForKey(key);
    return value != nullptr && value->kind != PlatformObjectKind::Null;
}

// No "action" member gives kNoAction; a name not in the table, or one that is no text, gives
// kUnknownAction. Names must match exactly, case included. A new action needs an entry here and a
// case in handleAction.
int KZWebViewBridge::getActionType(const PlatformObject& action)
{
    if (!JSONObjectHasKey(action, "action"))
        return kNoAction;
    const std::string name = TextMember(action, "action");
    static const std::pair<const char*, int> kActions[] = {{"closeAction", kCloseAction},
                                                           {"linkAction", kLinkAction},
                                                           {"eventAction", kEventAction},
                                                           {"storeAction", kStoreAction},
                                                           {"videoAction", kVideoAction}};
    for (const auto& entry : kActions)
        if (name == entry.first)
            return entry.second;
    return kUnknownAction;
}

// The work shared by all actions. Analytics and preferences are independent: a malformed or
// missing "analytics" member is passed over and the preferences are still saved.
void KZWebViewBridge::eventAction(const PlatformObject& action)
{
    if (const PlatformObjectRef analytics = action.ObjectForKey("analytics"))
    {
        if (analytics->kind != PlatformObjectKind::Dictionary)
            KZDebug::log(std::string("The analytics data were received in form of ") + ClassName(*analytics));
        else if (JSONObjectHasKey(*analytics, "event_name"))
        {
            const std::string name = TextMember(*analytics, "event_name");
            KZDebug::log("Tracking " + name + "...");
            if (const PlatformObjectRef properties = analytics->ObjectForKey("event_properties"))
            {
                // Properties of the wrong kind drop the whole event; only when they are missing is
                // the event tracked by name alone.
                if (properties->kind == PlatformObjectKind::Dictionary)
                    KZMixpanel::trackEvent(name, properties);
                else
                    KZDebug::log("Invalid JSON format for event properties.");
            }
            else
                KZMixpanel::trackEvent(name);
        }
    }
    saveWebClientPreferences(action);
}

void KZWebViewBridge::closeAction(const PlatformObject& action)
{
    // Runs first so that the event and the preferences are recorded before the view closes.
    eventAction(action);
    m_Delegate->closeWebView();
}

void KZWebViewBridge::videoAction(const PlatformObject& action)
{
    eventAction(action);
}

void KZWebViewBridge::urlExternalAction(const PlatformObject& action)
{
    eventAction(action);
    if (JSONObjectHasKey(action, "web_url"))
        openExternalUrl(TextMember(action, "web_url"));
}

void KZWebViewBridge::openStoreAction(const PlatformObject& action)
{
    eventAction(action);
    // store_url takes precedence: when both addresses are present, web_url is not opened.
    if (JSONObjectHasKey(action, "store_url"))
        openExternalUrl(TextMember(action, "store_url"));
    else
        urlExternalAction(action);
}

// A block list rather than an allow list, so that other apps' schemes, such as mailto, can open.
// An empty address is refused as well.
void KZWebViewBridge::openExternalUrl(const std::string& url)
{
    const std::string scheme = LowerScheme(url);
    if (url.empty() || scheme == "file" || scheme == "javascript" || scheme == "data")
    {
        KZDebug::log("Refused to open " + url + " outside the app");
        return;
    }
    if (m_Delegate != nullptr && m_Delegate->outsideLinksNeedGate())
    {
        // The address is captured by value because the gate answers long after this call has
        // returned. The temporary pointer from view() may go at once, as a shown gate holds on to
        // itself.
        KZParentalLock::view()->displayWithCompletion([url] { UIApplication::SharedApplication().OpenURL(url); },
                                                      [url] { KZDebug::log("The gate kept " + url + " closed"); });
        return;
    }
    UIApplication::SharedApplication().OpenURL(url);
}

// Gives the stored JSON text, or an empty one when nothing is stored, the value is no text or the
// Base64 is broken. Callers cannot tell these cases apart.
std::string KZWebViewBridge::getPreferences()
{
    const NSUserDefaults::Value stored = NSUserDefaults::StandardUserDefaults().ValueForKey(kPreferencesKey);
    if (stored.kind != NSUserDefaults::Kind::String || stored.text.empty())
        return std::string();
    std::string decoded;
    if (!KZBase64::decode(stored.text, decoded))
        decoded.clear();
    KZDebug::log("Base64: " + stored.text);
    KZDebug::log("Decoded:\n" + decoded);
    return decoded;
}

void KZWebViewBridge::saveWebClientPreferences(const PlatformObject& action)
{
    KZDebug::log("Checking for web client preferences...");
    const PlatformObjectRef received = action.ObjectForKey("save_to_preferences");
    if (!received)
        return;
    if (received->kind != PlatformObjectKind::Dictionary)
    {
        KZDebug::log("Invalid JSON format for server preferences. Expected type: json dictionary");
        return;
    }
    KZDebug::log("The server preferences were received properly.");
    KZDebug::log("deserializing the nsuserdefault for web client preferences.");
    // With nothing usable stored this is null, and the merge starts from the received entries
    // alone.
    const PlatformObjectRef stored = KZUtils::kz_deserializeMessageJSON(getPreferences());
    KZDebug::log("deserializing the newly recieved web client preferences.");
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> merged;
    // Replaces the value of a key already present, else appends the entry, so each key appears
    // once in the JSON.
    const auto put = [&merged](const std::pair<PlatformObjectRef, PlatformObjectRef>& entry) {
        for (auto& existing : merged)
            if (existing.first && entry.first && existing.first->kind == entry.first->kind &&
                existing.first->text == entry.first->text)
            {
                existing.second = entry.second;
                return;
            }
        merged.push_back(entry);
    };
    KZDebug::log("Adding the current preferences to the merging dictionary");
    // Stored entries go in first so that received ones win: {"a":1,"b":2} merged with
    // {"b":3,"c":4} gives {"a":1,"b":3,"c":4}. The merge is one level deep, so a nested dictionary
    // is replaced whole, and a key left out of the message keeps its old value.
    if (stored && stored->kind == PlatformObjectKind::Dictionary)
        for (const auto& entry : stored->entries)
            put(entry);
    KZDebug::log("Adding the newly recieved preferences to the merging dictionary");
    for (const auto& entry : received->entries)
        put(entry);
    KZDebug::log("Serializing the merged dictionary");
    const std::string json = KZUtils::kz_serializeMessageJSON(*PlatformDictionary(std::move(merged)));
    KZDebug::log("The merged dictionary in json:\n" + json);
    const std::string base64 = KZBase64::encode(json);
    KZDebug::log("The merged dictionary encoded to base64:\n" + base64);
    KZDebug::log(std::string("Saving the merged dictionary result to NSUserDefault with the key: ") + kPreferencesKey);
    NSUserDefaults& defaults = NSUserDefaults::StandardUserDefaults();
    // Replaces the whole stored text, which is why the old entries had to be merged in before.
    defaults.SetString(kPreferencesKey, base64);
    defaults.Synchronize();
    KZDebug::log("Server preferences were successfully stored");
}
