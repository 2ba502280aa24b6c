#include "tools/virtual-reader/ControlChannel.h"
