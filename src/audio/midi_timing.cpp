/*
 * Reads the timing of a Standard MIDI File without rendering it. parseMidiTiming checks the MThd
 * header and its division, then passes each MTrk chunk to parseTrack. parseTrack follows delta
 * times and running status, collecting set-tempo events and the tick where the track ends. The
 * tempos from all tracks are then sorted, and one is added at tick 0 if none is there. secondsAt
 * and tickAt convert in either direction over that tempo map, or at a fixed rate under SMPTE
 * division. unwrapRmid runs before parsing to extract the SMF from a RIFF RMID container.
 */
#include "audio/midi_timing.h"

#include <algorithm>
#include <cmath>

namespace lirevo::audio {

namespace {

// None of these three helpers checks bounds; every caller has already checked the size before
// reading the fixed offsets.
std::uint32_t be32(const std::string& d, std::size_t at) {
    return (std::uint32_t(std::uint8_t(d[at])) << 24) | (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint32_t(std::uint8_t(d[at + 3]));
}
std::uint32_t le32(const std::string& d, std::size_t at) {
    return (std::uint32_t(std::uint8_t(d[at + 3])) << 24) | (std::uint32_t(std::uint8_t(d[at + 2])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 1])) << 8) | std::uint32_t(std::uint8_t(d[at]));
}
unsigned be16(const std::string& d, std::size_t at) {
    return (unsigned(std::uint8_t(d[at])) << 8) | unsigned(std::uint8_t(d[at + 1]));
}

// A variable-length quantity within [pos, end); false when it runs past the end or is too long.
bool readVarLen(const std::string& d, std::size_t& pos, std::size_t end, std::uint32_t& value) {
    value = 0;
    // A value may use at most four bytes (28 bits), and a fourth byte that still has its
    // continuation bit set fails. Example: 0x81 0x00 gives (1 << 7) | 0 = 128.
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        const auto byte = std::uint8_t(d[pos++]);
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

bool parseTrack(const std::string& d, std::size_t pos, std::size_t end, MidiTiming& timing) {
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    while (pos < end) {
        std::uint32_t delta;
        if (!readVarLen(d, pos, end, delta)) return false;
        tick += delta;
        // Every delta must be followed by an event; a track that ends right after a delta is
        // treated as cut short.
        if (pos >= end) return false;
        std::uint8_t status = std::uint8_t(d[pos]);
        if (status & 0x80) {
            ++pos;
        } else {
            // A data byte with no running status fails the parse. This happens at a track's start
            // or right after a SysEx.
            if (!running) return false;
            status = running;
        }
        if (status == 0xFF) {
            if (pos >= end) return false;
            const std::uint8_t type = std::uint8_t(d[pos++]);
            std::uint32_t len;
            if (!readVarLen(d, pos, end, len) || len > end - pos) return false;
            // This is the set-tempo meta event: three big-endian bytes giving microseconds per
            // quarter note. A zero tempo is ignored.
            if (type == 0x51 && len == 3) {
                const std::uint32_t us = (std::uint32_t(std::uint8_t(d[pos])) << 16) |
                                         (std::uint32_t(std::uint8_t(d[pos + 1])) << 8) |
                                         std::uint8_t(d[pos + 2]);
                if (us > 0) timing.tempos.push_back({tick, us});
            }
            pos += len;
            if (type == 0x2F) break;  // end of track
        } else if (status == 0xF0 || status == 0xF7) {
            std::uint32_t len;
            if (!readVarLen(d, pos, end, len) || len > end - pos) return false;
            pos += len;
            // SysEx cancels running status, so a data byte that follows it fails at the running
            // check.
            running = 0;
        } else if (status >= 0xF0) {
            return false;  // system common/real-time messages do not belong in a file
        } else {
            running = status;
            const std::size_t dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;  // Cn, Dn take one byte
            if (dataBytes > end - pos) return false;
            pos += dataBytes;
        }
    }
    // A track without an end-of-track event still counts, ending at the tick of its last event.
    timing.lastTick = std::max(timing.lastTick, tick);
    return true;
}

}  // namespace

std::string unwrapRmid(const std::string& data) {
    // Anything that is not a RIFF file of form RMID is returned unchanged, so plain SMF data
    // passes straight through.
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "RMID") != 0) return data;
    std::size_t pos = 12;
    while (pos + 8 <= data.size()) {
        const std::uint32_t len = le32(data, pos + 4);
        if (data.compare(pos, 4, "data") == 0)
            return data.substr(pos + 8, std::min<std::size_t>(len, data.size() - pos - 8));
        // In size_t: in 32 bits a length near 4 GiB wraps to a step of 0 and the walk never ends.
        pos += 8 + std::size_t{len} + (len & 1);
    }
    // An RMID with no data chunk yields an empty string, which parseMidiTiming then rejects as too
    // short.
    return {};
}

bool parseMidiTiming(const std::string& d, MidiTiming& timing) {
    timing = MidiTiming{};
    if (d.size() < 14 || d.compare(0, 4, "MThd") != 0) return false;
    const std::uint32_t headerLen = be32(d, 4);
    if (headerLen < 6 || headerLen > d.size() - 8) return false;
    const unsigned tracks = be16(d, 10);
    const unsigned division = be16(d, 12);
    if (division & 0x8000) {
        // Example: a high byte of 0xE7 gives 256 − 231 = 25 frames per second.
        const int fps = 256 - int(division >> 8);  // stored as a negative byte: 24, 25, 29 (29.97), 30
        const int perFrame = int(division & 0xFF);
        if (perFrame == 0 || fps <= 0) return false;
        timing.smpteTicksPerSecond = (fps == 29 ? 29.97 : double(fps)) * perFrame;
    } else {
        if (division == 0) return false;
        timing.ticksPerQuarter = int(division);
    }
    // The header may be longer than six bytes; the first chunk starts after its stated length.
    std::size_t pos = 8 + headerLen;
    unsigned found = 0;
    while (found < tracks && pos + 8 <= d.size()) {
        const std::uint32_t len = be32(d, pos + 4);
        const std::size_t body = pos + 8;
        if (len > d.size() - body) return false;
        // Chunks of other types are stepped over and do not count toward the header's track count.
        if (d.compare(pos, 4, "MTrk") == 0) {
            if (!parseTrack(d, body, body + len, timing)) return false;
            ++found;
        }
        pos = body + len;
    }
    if (found == 0) return false;
    // Each track appends its tempos in turn, so the merged list is out of order. stable_sort keeps
    // tempos that share a tick in the order their tracks came.
    std::stable_sort(timing.tempos.begin(), timing.tempos.end(),
                     [](const MidiTiming::Tempo& a, const MidiTiming::Tempo& b) { return a.tick < b.tick; });
    if (timing.tempos.empty() || timing.tempos.front().tick != 0)
        timing.tempos.insert(timing.tempos.begin(), {0, 500000});
    return true;
}

double MidiTiming::secondsAt(std::int64_t tick) const {
    if (smpteTicksPerSecond > 0) return double(tick) / smpteTicksPerSecond;
    if (ticksPerQuarter <= 0) return 0;
    double seconds = 0;
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        const std::int64_t from = tempos[i].tick;
        if (from >= tick) break;
        // Example: with 480 ticks per quarter, 500000 µs up to tick 960 and 1000000 µs after it,
        // secondsAt(1440) = 960 × 0.5 / 480 + 480 × 1 / 480 = 2 s.
        const std::int64_t to = i + 1 < tempos.size() ? std::min(tempos[i + 1].tick, tick) : tick;
        seconds += double(to - from) * tempos[i].microsPerQuarter / 1e6 / ticksPerQuarter;
    }
    return seconds;
}

std::int64_t MidiTiming::tickAt(double target) const {
    if (target <= 0) return 0;
    if (smpteTicksPerSecond > 0) return std::int64_t(std::llround(target * smpteTicksPerSecond));
    if (ticksPerQuarter <= 0) return 0;
    double seconds = 0;
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        const double secondsPerTick = tempos[i].microsPerQuarter / 1e6 / ticksPerQuarter;
        const bool last = i + 1 == tempos.size();
        const double span = last ? 0 : double(tempos[i + 1].tick - tempos[i].tick) * secondsPerTick;
        // The last tempo extends without end, so a target past lastTick maps to a tick beyond it.
        if (last || seconds + span > target)
            return tempos[i].tick + std::int64_t(std::llround((target - seconds) / secondsPerTick));
        seconds += span;
    }
    // Reached only when the tempo map is empty.
    return 0;
}

}  // namespace lirevo::audio
