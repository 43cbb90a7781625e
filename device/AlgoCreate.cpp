// The device's algorithm object. No algorithm for the device is built yet,
// so no object is offered.
#include "LmEntry.h"

TWAlgorithm* AlgoCreate() { return nullptr; }
