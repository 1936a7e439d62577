// A stand-in driver that fills no slot of the table, as a driver without
// the card operations would: the tool must say what is missing, not crash.
#include "ferrandel.h"

extern "C" ZEV_EXPORT_SYMBOL void GetFunctionList(FerrandelFunction*) {}
