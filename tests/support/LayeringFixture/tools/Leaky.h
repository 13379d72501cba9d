// A writer of the library below the host that reaches up into it: what the layering check refuses.
#pragma once

#include "Host/Host.h"
