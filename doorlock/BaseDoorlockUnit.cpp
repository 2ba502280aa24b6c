/*
 * Defines the program-wide encoder pointer, null until a device is installed.
 */
#include "doorlock/BaseDoorlockUnit.h"

TBaseDoorlock* Doorlock = nullptr;
