// The Windows driver table: the speech log first when a test asks for it, then the eight screen readers
// in detection order (a product earlier in the table wins when several run).
#include <cstdlib>

#include "speech/screen_reader_drivers_windows.h"
#include "speech/screen_reader_output.h"
#include "speech/speech_log_driver.h"

namespace lirevo {

std::vector<std::unique_ptr<ScreenReaderDriver>> makePlatformDrivers() {
    std::vector<std::unique_ptr<ScreenReaderDriver>> drivers;
    if (const char* log = std::getenv(kSpeechLogEnvVar); log && *log) {
        drivers.push_back(std::make_unique<SpeechLogDriver>(log));
    }
    drivers.push_back(std::make_unique<JawsDriver>());
    drivers.push_back(std::make_unique<WindowEyesDriver>());
    drivers.push_back(std::make_unique<NvdaDriver>());
    drivers.push_back(std::make_unique<SystemAccessDriver>());
    drivers.push_back(std::make_unique<SupernovaDriver>());
    drivers.push_back(std::make_unique<ZoomTextDriver>());
    drivers.push_back(std::make_unique<ZdsrDriver>());
    drivers.push_back(std::make_unique<CobraDriver>());
    return drivers;
}

}  // namespace lirevo
