#include "tools/virtual-reader/CardModel.h"
