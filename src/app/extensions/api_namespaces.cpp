// The namespaces of the extension API that live in files of their own: their tables, their part
// in loading an extension and their page scripts.

#include "app/extensions/api_table.h"

namespace trov::extensions {

const std::vector<std::span<const Method>>& namespace_tables()
{
    static const std::vector<std::span<const Method>> tables{};
    return tables;
}

void namespaces_loaded(Host&, LoadedExtension&)
{
}

std::string namespace_scripts()
{
    return {};
}

} // namespace trov::extensions
