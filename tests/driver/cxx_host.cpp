// The C host built as C++: the C++ runtime stays loaded on the host's account,
// and the driver's exception is caught by type.
#include "c_host.c"
