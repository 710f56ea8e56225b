/*
 * Collects announcements from any thread in a mutex-guarded deque and speaks them on the UI
 * thread. speak appends an entry and calls the wake function, which must get drain run on the UI
 * thread. drain takes everything queued, joins it into one text, and passes it to the output's
 * stop and say. Nothing is queued before activate, and shutdown deactivates the queue and blocks
 * any later activate.
 */
#include "app/speech_queue.h"

#include "common/text.h"

namespace lirevo {

void SpeechQueue::setWake(std::function<void()> wake) {
    m_wake = std::move(wake);
}

void SpeechQueue::setOutput(Output output) {
    m_output = std::move(output);
}

void SpeechQueue::activate() {
    // There is no re-activation after shutdown: late announcements of a closing program stay silent.
    if (m_shutDown.load()) return;
    m_active.store(true);
}

void SpeechQueue::speak(std::string_view text, bool interrupt) {
    // Without a wake function nothing would drain the entry, so it is dropped.
    if (!m_active.load() || !m_wake) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back({sanitizeUtf8(text), interrupt});
    }
    m_wake();
}

std::string SpeechQueue::join(const std::deque<std::string>& texts) {
    std::string result;
    for (const auto& text : texts) {
        if (text.empty()) continue;
        if (!result.empty()) result += ", ";
        result += text;
    }
    return result;
}

void SpeechQueue::drain() {
    if (!m_active.load()) return;
    std::deque<std::string> texts;
    bool interrupt = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_entries.empty()) return;
        interrupt = m_entries.front().interrupt;  // the oldest entry decides for the whole utterance
        for (auto& entry : m_entries) texts.push_back(std::move(entry.text));
        m_entries.clear();
    }
    const std::string result = join(texts);
    // Entries that are all empty give an empty result, and nothing is stopped or said.
    if (result.empty()) return;
    if (interrupt && m_output.stop) m_output.stop();
    if (m_output.say) m_output.say(result, interrupt);
}

void SpeechQueue::silence() {
    if (!m_active.load()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.clear();
    }
    if (m_output.stop) m_output.stop();
}

void SpeechQueue::shutdown() {
    // exchange lets only the call that found the queue active stop the output; a second shutdown
    // skips the stop.
    if (m_active.exchange(false) && m_output.stop) m_output.stop();
    m_shutDown.store(true);
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
}

SpeechQueue& speechQueue() {
    static SpeechQueue* queue = new SpeechQueue();
    return *queue;
}

void speak(std::string_view text, bool interrupt) {
    speechQueue().speak(text, interrupt);
}

}  // namespace lirevo
