// A personal-dictionary word; defined with the kit's other records.
#pragma once

#include "kit/core/store/records.h"
