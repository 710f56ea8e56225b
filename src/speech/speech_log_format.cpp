/*
 * Formats the speech log's lines. The three builders join the call name, tab-separated fields and
 * a newline, and escapeSpeechLogText keeps the text on that one line.
 */
#include "speech/speech_log_driver.h"

namespace lirevo {

std::string escapeSpeechLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // A backslash followed by n in the text is logged as \\n, so a reader can tell it
            // apart from an escaped newline \n.
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string speechLogSayLine(std::string_view text, bool interrupt) {
    return std::string("say\t") + (interrupt ? "1" : "0") + "\t" + escapeSpeechLogText(text) + "\n";
}

std::string speechLogStopLine() {
    return "stop\n";
}

std::string speechLogBrailleLine(std::string_view text) {
    return "braille\t" + escapeSpeechLogText(text) + "\n";
}

}  // namespace lirevo
