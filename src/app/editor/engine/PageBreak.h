#pragma once

// The page break of the pagination rules, which live in core.
#include "pagination/PageBreak.h"
