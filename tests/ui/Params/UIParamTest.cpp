#include "UIParamsTestSupport.h"
