#pragma once
// The settings of the audio layer's built-in effects, as the effect chain hands them over. Plain
// aggregates: the defaults are the values the chain starts from. Each effect clamps what it is given
// to a range it can play safely and reads the clamped values back.

namespace lirevo {

// `channel` value that selects every channel; 0, 1, ... select one channel alone.
inline constexpr int kAllChannels = -1;

// Jezar's Freeverb. The mixes are linear factors; wetMix already carries the classic wet scale of 3
// (the chain passes mix / 100 x 3), so the effect applies it as given. roomSize and damp are 0..1,
// width 0..1 spreads the two reverb outputs; mode >= 0.5 freezes the tail.
struct FreeverbParams {
    float dryMix = 0.7f;
    float wetMix = 0.9f;
    float roomSize = 0.5f;
    float damp = 0.5f;
    float width = 1.0f;
    int mode = 0;
    int channel = kAllChannels;
};

// A plain room reverb: gain into the reverb (dB), wet level (dB; the dry signal passes at unity),
// reverb time (ms, RT60 of the tail) and the ratio of the high-frequency decay time to the low one.
struct DxReverbParams {
    float inGain = 0.0f;         // dB
    float reverbMix = -10.0f;    // dB
    float reverbTime = 1000.0f;  // ms
    float highFreqRtRatio = 0.5f;
};

// An environmental reverb: early reflections and a late tail added to the unchanged dry signal.
// Levels in millibels, times in seconds, diffusion and density in percent, hfReference in Hz.
struct I3dl2ReverbParams {
    int room = -1000;
    int roomHF = 0;
    float roomRolloffFactor = 0.0f;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    int reflections = -2602;
    float reflectionsDelay = 0.007f;
    int reverb = 200;
    float reverbDelay = 0.011f;
    float diffusion = 100.0f;
    float density = 100.0f;
    float hfReference = 5000.0f;
};

// A feedback echo: out = dryMix x in + wetMix x delayed. With `stereo` on a stereo signal the
// feedback crosses channels (left repeats come back on the right and the other way round).
struct EchoParams {
    float dryMix = 0.7f;
    float wetMix = 0.3f;
    float feedback = 0.4f;
    float delay = 0.3f;  // seconds
    bool stereo = true;
    int channel = kAllChannels;
};

// A fixed gain (the EQ preamp).
struct GainParams {
    float gain = 1.0f;  // linear factor
    int channel = kAllChannels;
};

// One peaking-EQ band. `band` is an identifier the caller may use; it does not change the sound.
struct PeakEqParams {
    int band = 0;
    float bandwidth = 2.5f;  // octaves
    float q = 0.0f;          // > 0 overrides the bandwidth
    float center = 1000.0f;  // Hz
    float gain = 0.0f;       // dB
    int channel = kAllChannels;
};

// A feed-forward compressor, linked across the processed channels.
struct CompressorParams {
    float gain = 0.0f;         // dB, makeup
    float threshold = -20.0f;  // dB
    float ratio = 4.0f;
    float attack = 20.0f;    // ms
    float release = 200.0f;  // ms
    int channel = kAllChannels;
};

}  // namespace lirevo
