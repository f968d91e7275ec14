#pragma once

// The page break of the pagination rules, which live in core.
#include "pagemodel/PageBreak.h"
