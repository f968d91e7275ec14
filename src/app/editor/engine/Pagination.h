#pragma once

// The pagination rules live in core.
#include "pagination/Pagination.h"
