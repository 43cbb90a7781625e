#include "list_schemes.h"

namespace nandhost {

// No scheme registry is built into the module yet.
std::string SchemeListing() { return {}; }

}  // namespace nandhost
