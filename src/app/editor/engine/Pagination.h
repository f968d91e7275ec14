#pragma once

// The pagination rules live in core.
#include "pagemodel/Pagination.h"
