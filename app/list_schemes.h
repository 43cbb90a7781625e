// nandhost --list-schemes: the scheme registry, one line per scheme.
#pragma once
#include <string>

namespace nandhost {

// "number<TAB>display name<TAB>source file\n" per registered scheme, in
// ascending unique number, asked of the registry's callbacks.
std::string SchemeListing();

}  // namespace nandhost
