#include "ObjectTestSupport.h"
