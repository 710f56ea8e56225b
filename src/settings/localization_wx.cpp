#include "settings/localization_wx.h"

#include <wx/bookctrl.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <optional>
#include <string>
#include <string_view>

#include "settings/localization.h"

namespace lirevo {
namespace {

// The translation of a non-empty label when it differs from the label, else nothing.
std::optional<wxString> changedTranslation(const wxString& label,
                                           std::string (*translate)(std::string_view) = Translate) {
    if (label.empty()) return std::nullopt;
    const std::string source = label.utf8_string();
    std::string translated = translate(source);
    if (translated == source) return std::nullopt;
    return wxString::FromUTF8(translated);
}

// Every descendant that is not a window of its own: notebook pages are panels inside the notebook, and
// their controls sit one level further down. A book's tab texts are its own, not its pages' labels.
void translateChildren(wxWindow* parent) {
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(parent)) {
        for (size_t page = 0; page < book->GetPageCount(); ++page) {
            if (auto text = changedTranslation(book->GetPageText(page))) book->SetPageText(page, *text);
        }
    }
    for (wxWindow* child : parent->GetChildren()) {
        if (child == nullptr || child->IsTopLevel()) continue;
        if (auto text = changedTranslation(child->GetLabel())) child->SetLabel(*text);
        translateChildren(child);
    }
}

}  // namespace

void translateMenu(wxMenu* menu) {
    if (menu == nullptr) return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item == nullptr || item->IsSeparator()) continue;
        if (auto text = changedTranslation(item->GetItemLabel(), translateMenuLabel)) {
            item->SetItemLabel(*text);
        }
        if (wxMenu* submenu = item->GetSubMenu()) translateMenu(submenu);
    }
}

void translateMenuBar(wxMenuBar* menuBar) {
    if (menuBar == nullptr) return;
    for (size_t i = 0; i < menuBar->GetMenuCount(); ++i) {
        if (auto text = changedTranslation(menuBar->GetMenuLabel(i))) menuBar->SetMenuLabel(i, *text);
        translateMenu(menuBar->GetMenu(i));
    }
}

void translateDialog(wxWindow* window) {
    if (window == nullptr) return;
    translateChildren(window);
    if (auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window)) {
        if (auto text = changedTranslation(topLevel->GetTitle())) topLevel->SetTitle(*text);
    } else if (auto text = changedTranslation(window->GetLabel())) {
        window->SetLabel(*text);
    }
}

}  // namespace lirevo
