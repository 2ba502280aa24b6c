#include "tools/virtual-reader/VirtualReader.h"
