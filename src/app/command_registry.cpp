/*
 * Keeps command rows in registration order beside a map from command id to handler. Rows and
 * handlers are stored apart, so a row may lack a handler and a handler may lack a row. dispatch
 * looks the handler up in the map, while lookups by id, accelerator or scan code scan the rows in
 * order, so the first matching row wins.
 */
#include "app/command_registry.h"

#include <algorithm>

namespace lirevo {

void CommandRegistry::add(const CommandRow& row, Handler handler) {
    addRow(row);
    m_handlers[row.id] = std::move(handler);
}

void CommandRegistry::addRow(const CommandRow& row) {
    // Submenus have no command: several may share id 0.
    if (row.id != 0) std::erase_if(m_rows, [&row](const CommandRow& r) { return r.id == row.id; });
    m_rows.push_back(row);
}

void CommandRegistry::addRowIfAbsent(const CommandRow& row) {
    // Unlike addRow, an existing row keeps its content and its place.
    if (this->row(row.id) == nullptr) m_rows.push_back(row);
}

void CommandRegistry::add(CommandId id, Handler handler) {
    m_handlers[id] = std::move(handler);
}

void CommandRegistry::addRange(CommandId first, CommandId last, RangeHandler handler) {
    // Every id in the range shares one copy of the handler; each wrapper captures its own id, so
    // after addRange(5, 7, h) dispatching 6 with x calls h(6, x).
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

const CommandRow* CommandRegistry::row(CommandId id) const {
    // Id 0 is never found, since several submenu rows share it.
    if (id == 0) return nullptr;
    const auto it =
        std::find_if(m_rows.begin(), m_rows.end(), [id](const CommandRow& r) { return r.id == id; });
    return it == m_rows.end() ? nullptr : &*it;
}

CommandId CommandRegistry::commandForAccelerator(std::uint32_t vk, bool ctrl, bool shift, bool alt) const {
    for (const CommandRow& r : m_rows) {
        const CommandKey& k = r.key;
        if (k.kind == CommandKey::Kind::Accelerator && k.vk == vk && k.ctrl == ctrl && k.shift == shift &&
            k.alt == alt)
            return r.id;
    }
    return 0;
}

CommandId CommandRegistry::commandForScanCode(int scanCode) const {
    for (const CommandRow& r : m_rows) {
        if (r.key.kind == CommandKey::Kind::Letter && r.key.scanCode == scanCode) return r.id;
    }
    return 0;
}

std::string CommandRegistry::commandName(CommandId id) const {
    const CommandRow* r = row(id);
    if (r == nullptr) return {};
    // Keyboard-help text is preferred; otherwise the menu label is stripped of its access-key
    // marker, shortcut and ellipsis.
    if (!r->help.empty()) return std::string(r->help);
    return plainMenuText(r->label);
}

}  // namespace lirevo
