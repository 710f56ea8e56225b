#include "app/command_registry.h"

namespace lirevo {

void CommandRegistry::add(CommandId id, Handler handler) {
    m_handlers[id] = std::move(handler);
}

void CommandRegistry::addRange(CommandId first, CommandId last, RangeHandler handler) {
    auto shared = std::make_shared<RangeHandler>(std::move(handler));
    for (CommandId id = first; id <= last; ++id) {
        m_handlers[id] = [shared, id](long lParam) { (*shared)(id, lParam); };
    }
}

bool CommandRegistry::dispatch(CommandId id, long lParam) const {
    const auto it = m_handlers.find(id);
    if (it == m_handlers.end()) return false;
    it->second(lParam);
    return true;
}

}  // namespace lirevo
