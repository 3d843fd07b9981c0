/*
 * Wraps a toast's message, and optionally the action a click invokes, as JavaScript string
 * literals inside a trovToast call.
 */
#include "app/downloads/toast.h"

#include "base/text.h"

namespace trov {

std::string toast_script(std::string_view message, std::optional<std::string_view> action)
{
    std::string script = "trovToast(" + js_string_literal(message);
    if (action)
        script += ", " + js_string_literal(*action);
    script += ");";
    return script;
}

} // namespace trov
