#pragma once
// The internal calls of script fonts and text generators; registered with
// the text-rendering module, before the script runtime starts.
void RegisterTextBindings();
