#pragma once
// Moved to io/ so that the window saves through it too; kept for code that
// still includes it from here.
#include "io/pfm_writer.h"
