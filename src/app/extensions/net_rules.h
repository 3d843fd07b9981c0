#pragma once

// The declarativeNetRequest namespace (net_rules.cpp).

#include "app/extensions/api_table.h"

namespace trov::extensions {

std::span<const Method> net_rule_methods();
// Reads the extension's rulesets and its rules of earlier runs, and puts them in force.
void net_rules_loaded(Host&, LoadedExtension&);

} // namespace trov::extensions
