// The Linux driver table: the speech log first when a test asks for it, then speech-dispatcher.
#include <cstdlib>

#include "speech/screen_reader_output.h"
#include "speech/speech_dispatcher_linux.h"
#include "speech/speech_log_driver.h"

namespace lirevo {

std::vector<std::unique_ptr<ScreenReaderDriver>> makePlatformDrivers() {
    std::vector<std::unique_ptr<ScreenReaderDriver>> drivers;
    if (const char* log = std::getenv(kSpeechLogEnvVar); log && *log) {
        drivers.push_back(std::make_unique<SpeechLogDriver>(log));
    }
    drivers.push_back(std::make_unique<SpeechDispatcherDriver>());
    return drivers;
}

}  // namespace lirevo
