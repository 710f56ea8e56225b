#pragma once
// The toolkit side of start-up: the wx application object, the main window and the message loop.

#include <memory>
#include <string>
#include <vector>

namespace lirevo {

class SingleInstance;

// Reads every preference from the settings file into the process-wide record and applies the language
// (the stored one, or the system's when none is stored).
void loadSettingsAndLanguage(const std::string& iniPath);

// Runs the toolkit until the main window is gone; returns the process exit code.
int runToolkit(int argc, char** argv, std::unique_ptr<SingleInstance> instance,
               std::vector<std::string> startItems);

}  // namespace lirevo
