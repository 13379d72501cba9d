// A host header that reaches up into a front end: what the layering check refuses.
#pragma once

#include "frontends/WorldLoadHost.h"
