#pragma once
// What the shell's display tests share around each test: clean shell flags,
// no display left from an earlier test, and the shell's assertion reports
// recorded from BeginDisplayTest until EndDisplayTest puts the earlier
// assertion handler back.
#include <string>
#include <vector>

void BeginDisplayTest();
void EndDisplayTest();
// The reports recorded since the last BeginDisplayTest, in order.
std::vector<std::string>& DisplayTestReports();
