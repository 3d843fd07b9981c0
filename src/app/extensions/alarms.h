#pragma once

// The alarms namespace (alarms.cpp): an extension's alarms, kept by the host for the run. They
// outlive the extension's suspended service worker, whose page an alarm that goes off starts
// again; like WebKit's and Firefox's, they are not kept across quits, so extensions create them
// again when they start (runtime.onStartup, runtime.onInstalled), as the browsers' documents tell
// them to.

#include "app/extensions/api_table.h"

namespace trov::extensions {

// The most alarms one extension may have at once.
inline constexpr size_t max_alarms = 500;
// A periodic alarm goes off at most once a second. Every extension here is unpacked, and for
// those browsers drop their minimum of 30 seconds; this floor only keeps a period of nearly
// nothing from keeping the program busy.
inline constexpr shell::Duration min_alarm_period = std::chrono::seconds(1);

std::span<const Method> alarm_methods();

} // namespace trov::extensions
