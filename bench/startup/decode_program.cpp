// A decoding program at its start: libvexo loaded, asked for its version and
// its last-error text, nothing decoded.
#include <vexo/vexo.h>

int main() { return vexo::vexo_version()[0] != 0 && vexo::get_last_error() != nullptr ? 0 : 1; }
