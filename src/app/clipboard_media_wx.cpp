#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "app/clipboard_media.h"
#include "common/media_item.h"
#include "playlist/media_loading.h"

namespace lirevo {
namespace {

// A copied file list as the raw "text/uri-list" body: wxFileDataObject would drop the http URLs a
// browser puts there, and decodes names with the locale's conversion.
std::vector<std::string> fileListItems() {
    const wxDataFormat format("text/uri-list");
    if (!wxTheClipboard->IsSupported(format)) return {};
    wxCustomDataObject data(format);
    if (!wxTheClipboard->GetData(data) || data.GetSize() == 0) return {};
    const std::string_view body(static_cast<const char*>(data.GetData()), data.GetSize());
    return itemsFromFileList(parseUriList(body));
}

std::vector<std::string> textItems() {
    if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return {};
    return itemsFromText(data.GetText().utf8_string());
}

}  // namespace

std::vector<std::string> readClipboardMedia() {
    if (!wxTheClipboard->Open()) return {};
    std::vector<std::string> items = fileListItems();
    if (items.empty()) items = textItems();
    wxTheClipboard->Close();
    return items;
}

std::string readClipboardWebUrl() {
    if (!wxTheClipboard->Open()) return {};
    std::string text;
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) {
        text = data.GetText().utf8_string();
    }
    wxTheClipboard->Close();
    return isWebUrl(text) ? text : std::string();
}

}  // namespace lirevo
