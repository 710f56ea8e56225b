#pragma once
// The one way a command reaches what carries it out, and the shape of a feature module.
//
// Every user action arrives as a command number (common/command_ids.h) from a menu, a key, the tray,
// a popup or a worker; the window hands it to the registry, and the registry to the handler a module
// registered. A module registers each command with its row (app/commands.h: menu place, key,
// keyboard-help text); the window builds its menus, key table and keyboard help from the rows. A row
// without a handler says so when used.
//
// Thread: UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/commands.h"
#include "app/options_hooks.h"
#include "common/command_ids.h"

class wxWindow;

namespace lirevo {

class Player;

class CommandRegistry {
  public:
    // lParam: what a posted command carries (the end of a stream's "load only", a tray click).
    using Handler = std::function<void(long lParam)>;
    using RangeHandler = std::function<void(CommandId id, long lParam)>;

    // A command with its row. A later registration of the same id replaces the earlier row and
    // handler, and its row moves to the end (the first row holding a key wins it).
    void add(const CommandRow& row, Handler handler);
    // A row alone: its handler comes later (the window's rows), or the command is not built yet.
    void addRow(const CommandRow& row);
    // A row unless one with its id is registered already.
    void addRowIfAbsent(const CommandRow& row);
    // A handler for an id that has no row of its own (posted commands, the tray, popup entries).
    void add(CommandId id, Handler handler);
    // One handler for the ids first..last (device entries, preset entries, tag keys, ...).
    void addRange(CommandId first, CommandId last, RangeHandler handler);

    // Runs the handler of id; false when nothing handles it.
    bool dispatch(CommandId id, long lParam = 0) const;
    bool handles(CommandId id) const { return m_handlers.count(id) != 0; }

    // In registration order.
    std::span<const CommandRow> rows() const { return m_rows; }
    const CommandRow* row(CommandId id) const;
    // The command of the first row with this accelerator, or 0.
    CommandId commandForAccelerator(std::uint32_t vk, bool ctrl, bool shift, bool alt) const;
    // The command of the letter key at this physical position, or 0.
    CommandId commandForScanCode(int scanCode) const;
    // What a command is called where the user meets it: its keyboard-help text, else its menu text
    // without the access key, the shortcut and the ellipsis; "" for a number without a row.
    std::string commandName(CommandId id) const;

  private:
    std::vector<CommandRow> m_rows;
    std::unordered_map<CommandId, Handler> m_handlers;
};

// The steps of closing a module can take part in, in the order the window runs them.
enum class ShutdownStep {
    StopInput,       // before anything is saved: global keys, recording
    WhileStoreOpen,  // workers that still report to the store and the log (downloads)
    AfterStore,      // after the store is closed: engines of their own (video), caches
};

// What a module may reach: the player core, the window as the parent of its dialogs and popups, and
// the Options dialog's hooks (filled by the modules that carry them).
struct ModuleContext {
    Player& player;
    wxWindow* window;
    OptionsHooks& options;
};

// A feature of the program. A module registers its commands and takes part in the start, the status
// refresh and the closing; it never reaches another module, only the player core.
class AppModule {
  public:
    virtual ~AppModule() = default;
    virtual void registerCommands(CommandRegistry& registry) = 0;
    // Once the window is up and the player has started.
    virtual void start() {}
    // With the status refresh, four times a second.
    virtual void tick() {}
    virtual void shutdown(ShutdownStep step) { (void)step; }
};

// Every module of the program, in the order they register (a later one may replace a command).
std::vector<std::unique_ptr<AppModule>> makeModules(const ModuleContext& context);

// The modules' commands in their order. The window registers its own rows before.
void registerModuleCommands(CommandRegistry& registry, std::span<const std::unique_ptr<AppModule>> modules);

}  // namespace lirevo
