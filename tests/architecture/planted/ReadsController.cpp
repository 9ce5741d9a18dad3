// A front end that digs into the controller: the unit-use check must reject it.
#include "firmware/Kv5Controller.h"
