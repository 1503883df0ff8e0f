#pragma once
// The shell's loader for web views: http and https pages over the URL
// connection (status 200..299 is a page, any other a failure with the
// status's text), files from disk, every other scheme refused.
void InstallWebPageLoader();
void RemoveWebPageLoader();
