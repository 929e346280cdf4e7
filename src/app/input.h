#pragma once

// The keys of each UI state and the actions they run: App's key handler and its tables.
#include "app/main_loop.h"
