#include "ReaderCore.h"
