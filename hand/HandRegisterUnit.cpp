/*
 * Defines the process-wide register pointer, null until something sets it.
 */
#include "hand/HandRegisterUnit.h"

THandRegister* HandRegister = nullptr;
