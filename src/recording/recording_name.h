#pragma once
// What a new recording is called and where it goes. The name is pure (a template and a time); the
// folder and the file are made in recording_file_posix.cpp.

#include <ctime>
#include <string>

namespace lirevo::recording {

// [Recording] Format: 0 WAV, 1 MP3, 2 Ogg Vorbis, 3 FLAC.
enum Format : int { kWav = 0, kMp3 = 1, kOgg = 2, kFlac = 3 };

inline constexpr const char* kDefaultTemplate = "%Y-%m-%d_%H-%M-%S";

// ".wav", ".mp3", ".ogg", ".flac"; a value outside 0..3 is read as the nearer end.
const char* formatExtension(int format);

// The template with its named fields ("{year}", "{annee}", "{min}", ...) turned into strftime
// conversions.
std::string expandPlaceholders(std::string nameTemplate);

// The file name of a recording started at `when` (local time): the template's date formatting (at
// most 256 characters; a result that is empty or longer falls back to the default template), every
// "/" made "-" so the name stays in its folder, then the format's extension.
std::string recordingFileName(const std::string& nameTemplate, int format, std::time_t when);

}  // namespace lirevo::recording
