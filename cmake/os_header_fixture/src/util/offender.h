// A unit outside the platform folder that includes OS headers: the check
// must name both.
#pragma once

#include <poll.h>
#include <string>
#include <nlohmann/json.hpp>
#include <linux/limits.h>
