/*
 * Defines the pointer through which the police code reaches its device.
 */
#include "police/BasePoliceUnit.h"

TBasePolice* Police = nullptr;
