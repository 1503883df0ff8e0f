/*
 * Collects assertion descriptions in one list while a test runs. Begin and End go in pairs: there
 * is one slot for the earlier handler, and a second Begin would overwrite it.
 */
#include "Classes/Tests/DisplayTestReports.h"

#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Platform/UIKit/NSAssertionHandler.h"

namespace
{
std::vector<std::string> gReports;
NSAssertionHandlerFunction gPrevious = nullptr;
void RecordReport(const char*, const char*, int, const char* description) { gReports.push_back(description); }
}

std::vector<std::string>& DisplayTestReports() { return gReports; }

void BeginDisplayTest()
{
    ResetShellFlags();
    gReports.clear();
    gPrevious = NSSetAssertionHandler(&RecordReport);
    DisplayManager::Destroy(); // what an earlier test left
}

void EndDisplayTest() { NSSetAssertionHandler(gPrevious); }
