#pragma once

// The page's context menu as extensions add to it: what the user right-clicked, and the entries
// that go at the end of the engine's menu there. The host decides the entries; the platform shows
// them and says which one the user chose.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trov::shell {

class ExtensionTab;

// What the user right-clicked.
struct PageMenuClick {
    std::shared_ptr<ExtensionTab> tab;
    std::string page_url;
    std::string frame_url;
    // A frame below the top one.
    bool in_frame = false;
    std::string link_url;
    // The source of an image, video or audio element.
    std::string src_url;
    // "image", "video", "audio", or empty.
    std::string media_type;
    std::string selection_text;
    bool editable = false;
};

struct PageMenuEntry {
    enum class Kind { Normal, Checkbox, Radio, Separator, Submenu };
    Kind kind = Kind::Normal;
    std::string label;
    bool checked = false;
    bool enabled = true;
    // What the platform hands back when the user chooses the entry.
    uint64_t command = 0;
    std::vector<PageMenuEntry> children;
};

class PageMenus {
public:
    virtual ~PageMenus() = default;
    struct Source {
        // Asked at every right click in a tab.
        std::function<std::vector<PageMenuEntry>(const PageMenuClick&)> entries;
        std::function<void(const PageMenuClick&, uint64_t command)> chosen;
    };
    virtual void set_source(Source) = 0;
    // The kinds of element ("link", "image", "video", "audio") on which extensions have entries:
    // there the shell's own menu of the page gives way to the engine's, which carries them.
    virtual void set_element_contexts(const std::vector<std::string>&) = 0;
};

} // namespace trov::shell
