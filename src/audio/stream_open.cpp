// Streams from files, URLs and MIDI files, and the SoundFont handles MIDI streams use. UI thread.
// Opening happens before the registry lock is taken: only the finished source enters the registry.

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "audio/audio_layer.h"
#include "audio/channel_registry.h"

namespace lirevo::audio {

namespace {

// The SoundFont path of a font handle (0: the layer's default, empty for the system's).
bool fontPath(Handle font, std::string& path) {
    // The default font is read under the layer lock, so a concurrent midiFontFree or
    // midiSetDefaultFont is seen consistently. The path is cleared first, so it is empty whenever
    // false is returned, which happens only for a nonzero handle that is unknown or names a
    // non-font object.
    auto& state = layer();
    std::lock_guard lock(state.lock);
    const Handle chosen = font != 0 ? font : state.defaultFont;
    path.clear();
    // Neither an explicit nor a default font is set: the path stays empty and the call succeeds,
    // which selects the system's SoundFont.
    if (chosen == 0) {
        return true;
    }
    const auto it = state.objects.find(chosen);
    if (it == state.objects.end() || it->second.type != ObjectType::Font) {
        return false;
    }
    path = it->second.path;
    return true;
}

// Read under the lock because midiSetVoices writes it, always clamped to 1..1000.
int voices() {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    return state.midiVoices;
}

// A missing source sets the source's own error, or kErrFileOpen when it reported 0, and yields
// handle 0. Otherwise ownership of the source moves into streamCreateFromSource.
Handle adopt(SourceResult result, std::uint32_t flags) {
    if (!result.source) {
        setError(result.error != 0 ? result.error : kErrFileOpen);
        return 0;
    }
    return streamCreateFromSource(std::move(result.source), flags);
}

}  // namespace

Handle streamCreateFile(const std::string& path, std::uint32_t flags) {
    FileSourceOptions options;
    // An invalid default font falls back to the system's SoundFont (empty path) instead of failing
    // a plain file open.
    if (!fontPath(0, options.soundFont)) {
        options.soundFont.clear();
    }
    options.maxVoices = voices();
    return adopt(openFileSource(path, options), flags);
}

Handle midiStreamCreateFile(const std::string& path, std::uint32_t flags, Handle font) {
    FileSourceOptions options;
    // Unlike streamCreateFile, an unknown or non-font handle fails the whole call with kErrHandle.
    if (!fontPath(font, options.soundFont)) {
        setError(kErrHandle);
        return 0;
    }
    options.sincInterpolation = (flags & kFlagMidiSinc) != 0;
    options.maxVoices = voices();
    return adopt(openFileSource(path, options), flags);
}

Handle streamCreateUrl(const std::string& url, std::uint32_t flags, const UrlSourceOptions& options) {
    return adopt(openUrlSource(url, options), flags);
}

Handle midiFontInit(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path report false instead of throwing.
    // Only the path is stored; the file is not opened here.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        setError(kErrFileOpen);
        return 0;
    }
    auto& state = layer();
    std::lock_guard lock(state.lock);
    const Handle font = state.newHandle();
    state.objects[font] = LayerObject{ObjectType::Font, 0, path};
    setError(kOk);
    return font;
}

bool midiFontFree(Handle font) {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    const auto it = state.objects.find(font);
    if (it == state.objects.end() || it->second.type != ObjectType::Font) {
        return fail(kErrHandle);
    }
    state.objects.erase(it);
    // Freeing the default font resets it to 0, so later opens use the system's SoundFont instead
    // of a handle that no longer exists.
    if (state.defaultFont == font) {
        state.defaultFont = 0;
    }
    return succeed();
}

bool midiSetDefaultFont(Handle font) {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    // 0 is accepted without lookup: it clears the default so opens fall back to the system
    // SoundFont.
    if (font != 0) {
        const auto it = state.objects.find(font);
        if (it == state.objects.end() || it->second.type != ObjectType::Font) {
            return fail(kErrHandle);
        }
    }
    state.defaultFont = font;
    return succeed();
}

void midiSetVoices(int count) {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    // Example: 0 becomes 1 and 5000 becomes 1000.
    state.midiVoices = std::clamp(count, 1, 1000);
    setError(kOk);
}

}  // namespace lirevo::audio
