#pragma once
// The plug-in's flat native functions that scripts call by name (exported
// from the player). Texts are zero-terminated UTF-8: a null argument reads as
// the empty text, and returned texts are malloc'd copies the caller frees.
// Booleans cross as int. Main thread.
extern "C" {
// Debug and crash log
void KZEnableDebug();
void KZDisableDebug();
int KZIsDebugEnabled();
void KZLogToCrashReporter(const char* line);

// Analytics
void KZMixpanelInitialize(const char* token);
void KZMixpanelTrack(const char* event);
void KZMixpanelTrackWithProperties(const char* event, const char* propertiesJSON);
void KZMixpanelTimeEvent(const char* event);
char* KZMixpanelGetDistinctId();
void KZMixpanelSetDistinctId(const char* distinctId);
void KZMixpanelRegisterSuperProperties(const char* propertiesJSON);

// Device information
char* KZGetBundleId();
char* KZGetBundleVersion();
char* KZGetBundleVersionCode();
char* KZGetAppName();
char* KZGetLanguage();
char* KZGetLanguageCode();
char* KZGetCountryCode();
char* KZGetPreferredLanguages();
char* KZGetOperatingSystem();
char* KZGetOperatingSystemVersion();
int KZHasCamera();
char* KZGetTimeZone();
char* KZGetUrlScheme();
char* KZGetVendorId();
char* KZGetInstalledAppsWithUrlSchemesJSON(const char* json);
// Pixels from the screen's bottom left; points. Each pointer must be valid.
void KZGetSafeAreaRect(float* x, float* y, float* width, float* height);
void KZGetSafeAreaInsets(float* top, float* left, float* bottom, float* right);

// Photos: the bytes are copied and written to the saved-photos album; the
// outcome reaches only the log ("Screenshot taken - <address>" or
// "Screenshot error - <reason>"). Always 1.
int KZSaveImageToPhotoAlbum(const void* bytes, int length);
// Opens the photo-library picker; the answer goes later to that object and
// method as { "width" : w, "height" : h,  "size" : n } (size 0: no picture).
// 0 while a pick is under way.
int KZOpenImagePicker(const char* objectName, const char* methodName);
// Copies the picked PNG into the buffer (at most size bytes) and ends the
// pick: 1; 0 when no picture waits.
int KZCopyPickedImage(void* buffer, int size);

// Addresses opened outside the app
void KZOpenURLExternally(const char* address);

// Corner tiles, made on their first show and kept
void KZShowParentsTile(int animated);
void KZHideParentsTile(int animated);
void KZShowPromoTile(const char* address);
void KZHidePromoTile(int animated);

// The parents' area and promotion web view: opens the address with the
// callback prefix "Promo" (modal: presented over the root controller, else
// its child); closing it sends "InvokeOnPromoWebViewDidDisappear".
void KZOpenPromoURL(const char* address, int modal);
void KZCloseWebView();

// Movies over the game, the engine paused until they end: the intro movie
// "<bundle>/Data/Raw/<name>" (skippable by a tap after its first second),
// and any movie file with full-screen controls in a colour from a start time
// (aspect fit when not 0, else fill).
void KZPlayIntroMovie(const char* name);
void KZPlayMovie(const char* path, int aspectFit, float red, float green, float blue, float alpha, float startTime);

// The birth-year gate: a pass tracks "Lock Screen - Impression" with
// "unlocks" "yes" and, when deferred, sends "OnParentsDeferred" with the
// address to "KavoGrowTool", else opens the address in the web view with
// the prefix "Parents"; a fail tracks it with "unlocks" "no". Showing
// from the call until either answer.
void KZShowParentalGate(const char* address, int deferred);
int KZIsParentalGateShowing();

// The interface-rotation animation setting (0 at start), which the shell reads.
void KZSetRotationAnimationsEnabled(int enabled);
int KZGetRotationAnimationsEnabled();
}
